// Interface texts: the Portuguese source, then en-US, es, fr, zh-CN and ru, separated by "|".
// An empty field means no translation; a source listed twice keeps its last line.
const catalog = `
Configurações|Settings|Configuración|Paramètres|设置|Настройки
Idiomas e ortografia|Languages and spelling|Idiomas y ortografía|Langues et orthographe|语言和拼写|Языки и орфография
Idioma da interface|Interface language|Idioma de la interfaz|Langue de l'interface|界面语言|Язык интерфейса
Muda o idioma dos menus e das configurações.|Changes the language of menus and settings.|Cambia el idioma de los menús y de la configuración.|Change la langue des menus et des paramètres.|更改菜单和设置的语言。|Меняет язык меню и настроек.
Buscar configuração|Search settings|Buscar configuración|Rechercher un paramètre|搜索设置|Поиск настроек
Buscar configuração…|Search settings…|Buscar configuración…|Rechercher un paramètre…|搜索设置…|Поиск настроек…
Categorias das configurações|Settings categories|Categorías de la configuración|Catégories des paramètres|设置类别|Категории настроек
Nenhuma configuração encontrada.|No settings found.|No se encontró ninguna configuración.|Aucun paramètre trouvé.|未找到设置。|Настройки не найдены.
Workspace|Workspace|Espacio de trabajo|Espace de travail|工作区|Рабочая область
Novo workspace…|New workspace…|Nuevo espacio de trabajo…|Nouvel espace de travail…|新建工作区…|Новая рабочая область…
Escolher local…|Choose location…|Elegir ubicación…|Choisir un emplacement…|选择位置…|Выбрать расположение…
Renomear Space|Rename Space|Renombrar Space|Renommer le Space|重命名 Space|Переименовать Space
Canvas|Canvas|Lienzo|Canevas|画布|Холст
Aparência|Appearance|Apariencia|Apparence|外观|Внешний вид
Editor|Editor|Editor|Éditeur|编辑器|Редактор
Plugins|Plugins|Plugins|Plugins|插件|Плагины
Atalhos|Shortcuts|Atajos|Raccourcis|快捷键|Сочетания клавиш
Nome|Name|Nombre|Nom|名称|Имя
Pasta|Folder|Carpeta|Dossier|文件夹|Папка
Páginas, documentos, mídias, logs e plugins ficam nesta pasta.|Pages, documents, media, logs and plugins live in this folder.|Las páginas, documentos, medios, registros y plugins se guardan en esta carpeta.|Les pages, documents, médias, journaux et plugins se trouvent dans ce dossier.|页面、文档、媒体、日志和插件都保存在此文件夹中。|Страницы, документы, медиафайлы, журналы и плагины хранятся в этой папке.
Abrir no sistema|Open in system|Abrir en el sistema|Ouvrir dans le système|在系统中打开|Открыть в системе
Mostrar pasta|Show folder|Mostrar carpeta|Afficher le dossier|显示文件夹|Показать папку
Mostrar grade|Show grid|Mostrar cuadrícula|Afficher la grille|显示网格|Показывать сетку
Alinhar à grade|Snap to grid|Ajustar a la cuadrícula|Aligner sur la grille|对齐网格|Привязка к сетке
Encaixar cards|Snap cards|Encajar tarjetas|Aimanter les cartes|吸附卡片|Примагничивать карточки
Alinha bordas e centros e move cards que se encostam. Segure Alt antes de arrastar para mover apenas a seleção.|Aligns edges and centers and moves cards that touch. Hold Alt before dragging to move only the selection.|Alinea bordes y centros y mueve las tarjetas que se tocan. Mantén Alt antes de arrastrar para mover solo la selección.|Aligne les bords et les centres et déplace les cartes qui se touchent. Maintenez Alt avant de glisser pour ne déplacer que la sélection.|对齐边缘和中心，并移动相互接触的卡片。拖动前按住 Alt 键可只移动所选内容。|Выравнивает края и центры и сдвигает соприкасающиеся карточки. Удерживайте Alt перед перетаскиванием, чтобы двигать только выделение.
Tamanho da grade|Grid size|Tamaño de la cuadrícula|Taille de la grille|网格大小|Размер сетки
Roda do mouse dá zoom|Mouse wheel zooms|La rueda del ratón hace zoom|La molette de la souris zoome|鼠标滚轮缩放|Колесо мыши меняет масштаб
Desligado: a roda move o canvas e Ctrl+roda dá zoom.|Off: the wheel moves the canvas and Ctrl+wheel zooms.|Desactivado: la rueda mueve el lienzo y Ctrl+rueda hace zoom.|Désactivé : la molette déplace le canevas et Ctrl+molette zoome.|关闭时：滚轮移动画布，Ctrl+滚轮缩放。|Выключено: колесо двигает холст, а Ctrl+колесо меняет масштаб.
Largura das abas|Tab width|Ancho de las pestañas|Largeur des onglets|标签页宽度|Ширина вкладок
Mostrar fonte Markdown|Show Markdown source|Mostrar fuente Markdown|Afficher la source Markdown|显示 Markdown 源码|Показывать исходный Markdown
Exibe a sintaxe de formatação durante a edição.|Shows the formatting syntax while editing.|Muestra la sintaxis de formato durante la edición.|Affiche la syntaxe de mise en forme pendant l'édition.|编辑时显示格式语法。|Показывает синтаксис форматирования при редактировании.
Estilos|Styles|Estilos|Styles|样式|Стили
Tema|Theme|Tema|Thème|主题|Тема
Novo estilo|New style|Nuevo estilo|Nouveau style|新建样式|Новый стиль
Editar estilo|Edit style|Editar estilo|Modifier le style|编辑样式|Изменить стиль
Excluir estilo|Delete style|Eliminar estilo|Supprimer le style|删除样式|Удалить стиль
Confirmar exclusão|Confirm deletion|Confirmar eliminación|Confirmer la suppression|确认删除|Подтвердить удаление
Salvar e aplicar|Save and apply|Guardar y aplicar|Enregistrer et appliquer|保存并应用|Сохранить и применить
Exclua um estilo para criar outro|Delete a style to create another|Elimina un estilo para crear otro|Supprimez un style pour en créer un autre|删除一个样式以创建新样式|Удалите стиль, чтобы создать другой
Nome do estilo|Style name|Nombre del estilo|Nom du style|样式名称|Название стиля
Digite um nome.|Enter a name.|Escribe un nombre.|Saisissez un nom.|请输入名称。|Введите название.
Escolha um nome que ainda não esteja em uso.|Choose a name that is not in use yet.|Elige un nombre que aún no esté en uso.|Choisissez un nom qui n'est pas encore utilisé.|请选择尚未使用的名称。|Выберите название, которое ещё не используется.
Automático|Automatic|Automático|Automatique|自动|Автоматически
Escuro|Dark|Oscuro|Sombre|深色|Тёмная
Claro|Light|Claro|Clair|浅色|Светлая
Painéis|Panels|Paneles|Panneaux|面板|Панели
Cards|Cards|Tarjetas|Cartes|卡片|Карточки
Texto secundário|Secondary text|Texto secundario|Texte secondaire|次要文本|Второстепенный текст
Destaque|Accent|Destacado|Accent|强调色|Акцент
Cores dos blocos|Block colors|Colores de los bloques|Couleurs des blocs|块颜色|Цвета блоков
Vermelho|Red|Rojo|Rouge|红色|Красный
Laranja|Orange|Naranja|Orange|橙色|Оранжевый
Amarelo|Yellow|Amarillo|Jaune|黄色|Жёлтый
Verde|Green|Verde|Vert|绿色|Зелёный
Turquesa|Turquoise|Turquesa|Turquoise|青绿色|Бирюзовый
Azul|Blue|Azul|Bleu|蓝色|Синий
Roxo|Purple|Morado|Violet|紫色|Фиолетовый
Rosa|Pink|Rosa|Rose|粉色|Розовый
Mais|More|Más|Plus|更多|Ещё
Selecionar (V)|Select (V)|Seleccionar (V)|Sélectionner (V)|选择 (V)|Выбор (V)
Nota|Note|Nota|Note|便签|Заметка
Nota (N)|Note (N)|Nota (N)|Note (N)|便签 (N)|Заметка (N)
Texto|Text|Texto|Texte|文本|Текст
Texto (T)|Text (T)|Texto (T)|Texte (T)|文本 (T)|Текст (T)
Título|Title|Título|Titre|标题|Заголовок
Página|Page|Página|Page|页面|Страница
Página (B)|Page (B)|Página (B)|Page (B)|页面 (B)|Страница (B)
Imagem|Image|Imagen|Image|图片|Изображение
Imagem (I)|Image (I)|Imagen (I)|Image (I)|图片 (I)|Изображение (I)
Imagem com moldura|Framed image|Imagen con marco|Image encadrée|带相框的图片|Изображение в рамке
Tópicos|Topics|Temas|Sujets|要点|Пункты
Tópicos (D)|Topics (D)|Temas (D)|Sujets (D)|要点 (D)|Пункты (D)
Quadro|Frame|Marco|Cadre|框架|Рамка
Quadro (F)|Frame (F)|Marco (F)|Cadre (F)|框架 (F)|Рамка (F)
Tarefa|Task|Tarea|Tâche|任务|Задача
Tarefa (C)|Task (C)|Tarea (C)|Tâche (C)|任务 (C)|Задача (C)
Desenhar (P)|Draw (P)|Dibujar (P)|Dessiner (P)|绘制 (P)|Рисование (P)
Seta reta|Straight arrow|Flecha recta|Flèche droite|直箭头|Прямая стрелка
Linha reta|Straight line|Línea recta|Ligne droite|直线|Прямая линия
Ligação de contexto|Context link|Vínculo de contexto|Lien de contexte|上下文链接|Контекстная связь
Linha moldável|Shapeable line|Línea moldeable|Ligne modelable|可塑线条|Гибкая линия
Seta (A)|Arrow (A)|Flecha (A)|Flèche (A)|箭头 (A)|Стрелка (A)
Conta-gotas|Eyedropper|Cuentagotas|Pipette|取色器|Пипетка
Selecionar outra cor|Pick another color|Seleccionar otro color|Choisir une autre couleur|选择其他颜色|Выбрать другой цвет
Passe o cursor sobre uma cor e clique para selecioná-la. Esc encerra.|Hover over a color and click to pick it. Esc ends.|Pasa el cursor sobre un color y haz clic para seleccionarlo. Esc termina.|Survolez une couleur et cliquez pour la sélectionner. Échap pour terminer.|将光标悬停在颜色上并单击以选择。按 Esc 结束。|Наведите курсор на цвет и щёлкните, чтобы выбрать его. Esc — завершить.
{color} · Clique nos blocos para aplicar a cor.|{color} · Click blocks to apply the color.|{color} · Haz clic en los bloques para aplicar el color.|{color} · Cliquez sur les blocs pour appliquer la couleur.|{color} · 单击块以应用颜色。|{color} · Щёлкайте по блокам, чтобы применить цвет.
Armazenamento do workspace|Workspace storage|Almacenamiento del espacio de trabajo|Stockage de l'espace de travail|工作区存储|Хранилище рабочей области
Tamanho da pasta|Folder size|Tamaño de la carpeta|Taille du dossier|文件夹大小|Размер папки
Calculando o tamanho da pasta…|Calculating folder size…|Calculando el tamaño de la carpeta…|Calcul de la taille du dossier…|正在计算文件夹大小…|Вычисляется размер папки…
Totais parciais. Há links ou itens inacessíveis.|Partial totals. There are links or inaccessible items.|Totales parciales. Hay enlaces o elementos inaccesibles.|Totaux partiels. Il y a des liens ou des éléments inaccessibles.|部分合计。存在链接或无法访问的项目。|Частичные итоги. Есть ссылки или недоступные элементы.
Não foi possível medir o workspace.|Could not measure the workspace.|No se pudo medir el espacio de trabajo.|Impossible de mesurer l'espace de travail.|无法测量工作区。|Не удалось измерить рабочую область.
Áudio|Audio|Audio|Audio|音频|Аудио
Áudios|Audio files|Audios|Audios|音频文件|Аудиозаписи
Adicionar áudio|Add audio|Añadir audio|Ajouter un audio|添加音频|Добавить аудио
Escolher arquivo de áudio|Choose audio file|Elegir archivo de audio|Choisir un fichier audio|选择音频文件|Выбрать аудиофайл
Gravar|Record|Grabar|Enregistrer|录音|Записать
Microfone|Microphone|Micrófono|Microphone|麦克风|Микрофон
Microfone padrão|Default microphone|Micrófono predeterminado|Microphone par défaut|默认麦克风|Микрофон по умолчанию
Identificar microfones|Detect microphones|Identificar micrófonos|Identifier les microphones|识别麦克风|Определить микрофоны
Iniciar gravação|Start recording|Iniciar grabación|Démarrer l'enregistrement|开始录音|Начать запись
Parar gravação|Stop recording|Detener grabación|Arrêter l'enregistrement|停止录音|Остановить запись
Reproduzir|Play|Reproducir|Lire|播放|Воспроизвести
Reprodutor de áudio|Audio player|Reproductor de audio|Lecteur audio|音频播放器|Аудиоплеер
Editar descrição do áudio|Edit audio description|Editar descripción del audio|Modifier la description de l'audio|编辑音频描述|Изменить описание аудио
Descrição do áudio|Audio description|Descripción del audio|Description de l'audio|音频描述|Описание аудио
Adicionar descrição|Add description|Añadir descripción|Ajouter une description|添加描述|Добавить описание
Blocos do Brask Loft|Brask Loft blocks|Bloques de Brask Loft|Blocs Brask Loft|Brask Loft 块|Блоки Brask Loft
Salvar formato|Save format|Guardar formato|Enregistrer le format|保存格式|Сохранить формат
Modelos salvos|Saved templates|Modelos guardados|Modèles enregistrés|已保存的模板|Сохранённые шаблоны
Salvar seleção|Save selection|Guardar selección|Enregistrer la sélection|保存所选内容|Сохранить выделение
Modelo do canvas|Canvas template|Modelo del lienzo|Modèle du canevas|画布模板|Шаблон холста
Inserir {name}|Insert {name}|Insertar {name}|Insérer {name}|插入{name}|Вставить {name}
Renomear modelo|Rename template|Renombrar modelo|Renommer le modèle|重命名模板|Переименовать шаблон
Nome do modelo|Template name|Nombre del modelo|Nom du modèle|模板名称|Название шаблона
Mover modelo para a lixeira|Move template to trash|Mover modelo a la papelera|Mettre le modèle à la corbeille|将模板移到回收站|Переместить шаблон в корзину
Selecione blocos no canvas e salve um modelo.|Select blocks on the canvas and save a template.|Selecciona bloques en el lienzo y guarda un modelo.|Sélectionnez des blocs sur le canevas et enregistrez un modèle.|在画布上选择块并保存为模板。|Выделите блоки на холсте и сохраните шаблон.
Copiar formato|Copy format|Copiar formato|Copier le format|复制格式|Копировать формат
Copiar tamanho|Copy size|Copiar tamaño|Copier la taille|复制大小|Копировать размер
Copiar cores|Copy colors|Copiar colores|Copier les couleurs|复制颜色|Копировать цвета
Copiar tamanho e cores|Copy size and colors|Copiar tamaño y colores|Copier la taille et les couleurs|复制大小和颜色|Копировать размер и цвета
Escolher outro bloco de origem|Choose another source block|Elegir otro bloque de origen|Choisir un autre bloc source|选择其他源块|Выбрать другой исходный блок
Clique no bloco que será usado como modelo.|Click the block to use as the template.|Haz clic en el bloque que se usará como modelo.|Cliquez sur le bloc qui servira de modèle.|单击要用作模板的块。|Щёлкните блок, который станет образцом.
Clique nos blocos para aplicar o modelo. Esc encerra.|Click blocks to apply the template. Esc ends.|Haz clic en los bloques para aplicar el modelo. Esc termina.|Cliquez sur les blocs pour appliquer le modèle. Échap pour terminer.|单击块以应用模板。按 Esc 结束。|Щёлкайте по блокам, чтобы применить образец. Esc — завершить.
Este bloco não tem tamanho ajustável.|This block has no adjustable size.|Este bloque no tiene tamaño ajustable.|Ce bloc n'a pas de taille réglable.|此块的大小不可调整。|У этого блока нельзя менять размер.
O bloco está travado.|The block is locked.|El bloque está bloqueado.|Le bloc est verrouillé.|该块已锁定。|Блок закреплён.
Bloco de código|Code block|Bloque de código|Bloc de code|代码块|Блок кода
Retângulo|Rectangle|Rectángulo|Rectangle|矩形|Прямоугольник
Divisor|Divider|Divisor|Séparateur|分隔线|Разделитель
Base de dados|Database|Base de datos|Base de données|数据库|База данных
Consulta de dados|Data query|Consulta de datos|Requête de données|数据查询|Запрос данных
Tabela|Table|Tabla|Tableau|表格|Таблица
Alarme ou lembrete|Alarm or reminder|Alarma o recordatorio|Alarme ou rappel|闹钟或提醒|Будильник или напоминание
Fechar|Close|Cerrar|Fermer|关闭|Закрыть
Fechar (Esc)|Close (Esc)|Cerrar (Esc)|Fermer (Échap)|关闭 (Esc)|Закрыть (Esc)
Cancelar|Cancel|Cancelar|Annuler|取消|Отмена
Salvar|Save|Guardar|Enregistrer|保存|Сохранить
Salvo|Saved|Guardado|Enregistré|已保存|Сохранено
Salvando…|Saving…|Guardando…|Enregistrement…|正在保存…|Сохранение…
Desfazer|Undo|Deshacer|Annuler|撤销|Отменить
Refazer|Redo|Rehacer|Rétablir|重做|Повторить
Desfazer (Ctrl+Z)|Undo (Ctrl+Z)|Deshacer (Ctrl+Z)|Annuler (Ctrl+Z)|撤销 (Ctrl+Z)|Отменить (Ctrl+Z)
Refazer (Ctrl+Shift+Z)|Redo (Ctrl+Shift+Z)|Rehacer (Ctrl+Shift+Z)|Rétablir (Ctrl+Shift+Z)|重做 (Ctrl+Shift+Z)|Повторить (Ctrl+Shift+Z)
Duplicar|Duplicate|Duplicar|Dupliquer|创建副本|Дублировать
Buscar|Search|Buscar|Rechercher|搜索|Поиск
Buscar (Ctrl+K)|Search (Ctrl+K)|Buscar (Ctrl+K)|Rechercher (Ctrl+K)|搜索 (Ctrl+K)|Поиск (Ctrl+K)
Exportar|Export|Exportar|Exporter|导出|Экспорт
Borda|Border|Borde|Bordure|边框|Граница
Converter|Convert|Convertir|Convertir|转换|Преобразовать
Converter em|Convert to|Convertir en|Convertir en|转换为|Преобразовать в
Abrir ou criar aba|Open or create tab|Abrir o crear pestaña|Ouvrir ou créer un onglet|打开或新建标签页|Открыть или создать вкладку
Abas de páginas|Page tabs|Pestañas de páginas|Onglets des pages|页面标签页|Вкладки страниц
Caminho|Path|Ruta|Chemin|路径|Путь
Ferramentas|Tools|Herramientas|Outils|工具|Инструменты
Reduzir|Zoom out|Alejar|Zoom arrière|缩小|Уменьшить
Ampliar|Zoom in|Acercar|Zoom avant|放大|Увеличить
Ajustar à tela|Fit to screen|Ajustar a la pantalla|Ajuster à l'écran|适应屏幕|По размеру экрана
Ajustar à tela (Ctrl+1)|Fit to screen (Ctrl+1)|Ajustar a la pantalla (Ctrl+1)|Ajuster à l'écran (Ctrl+1)|适应屏幕 (Ctrl+1)|По размеру экрана (Ctrl+1)
Voltar a 100%|Back to 100%|Volver al 100%|Revenir à 100 %|恢复到 100%|Вернуть 100%
Painel do grafo|Graph panel|Panel del grafo|Panneau du graphe|图谱面板|Панель графа
Fixar painel do grafo|Pin graph panel|Fijar panel del grafo|Épingler le panneau du graphe|固定图谱面板|Закрепить панель графа
Desafixar painel do grafo|Unpin graph panel|Desfijar panel del grafo|Détacher le panneau du graphe|取消固定图谱面板|Открепить панель графа
Visualização do grafo|Graph view|Vista del grafo|Vue du graphe|图谱视图|Вид графа
Zoom do grafo|Graph zoom|Zoom del grafo|Zoom du graphe|图谱缩放|Масштаб графа
Salvar PNG|Save PNG|Guardar PNG|Enregistrer en PNG|保存 PNG|Сохранить PNG
Grafo do workspace|Workspace graph|Grafo del espacio de trabajo|Graphe de l'espace de travail|工作区图谱|Граф рабочей области
Enquadrar o grafo|Fit the graph|Encuadrar el grafo|Cadrer le graphe|适应图谱|Вписать граф
O grafo do workspace está disponível apenas no aplicativo desktop.|The workspace graph is only available in the desktop app.|El grafo del espacio de trabajo solo está disponible en la aplicación de escritorio.|Le graphe de l'espace de travail n'est disponible que dans l'application de bureau.|工作区图谱仅在桌面应用中可用。|Граф рабочей области доступен только в настольном приложении.
Página atual|Current page|Página actual|Page actuelle|当前页面|Текущая страница
Restaurar padrão|Restore default|Restaurar predeterminado|Rétablir la valeur par défaut|恢复默认|Восстановить по умолчанию
Painel do workspace|Workspace panel|Panel del espacio de trabajo|Panneau de l'espace de travail|工作区面板|Панель рабочей области
Recentes|Recent|Recientes|Récents|最近|Недавние
Favoritos|Favorites|Favoritos|Favoris|收藏|Избранное
Notificações|Notifications|Notificaciones|Notifications|通知|Уведомления
Correção ortográfica|Spell checking|Corrección ortográfica|Correction orthographique|拼写检查|Проверка орфографии
Verifica a ortografia durante a escrita usando os dicionários ativos.|Checks spelling as you type using the active dictionaries.|Revisa la ortografía mientras escribes con los diccionarios activos.|Vérifie l'orthographe pendant la saisie avec les dictionnaires actifs.|输入时使用已启用的词典检查拼写。|Проверяет орфографию при вводе по активным словарям.
Não foi possível salvar a preferência.|Could not save the preference.|No se pudo guardar la preferencia.|Impossible d'enregistrer la préférence.|无法保存该偏好设置。|Не удалось сохранить настройку.
Pacotes de ortografia|Spelling packs|Paquetes de ortografía|Paquets d'orthographe|拼写包|Пакеты орфографии
As palavras são verificadas no dispositivo. Você pode ativar vários dicionários.|Words are checked on the device. You can enable several dictionaries.|Las palabras se revisan en el dispositivo. Puedes activar varios diccionarios.|Les mots sont vérifiés sur l'appareil. Vous pouvez activer plusieurs dictionnaires.|单词在本设备上检查。您可以启用多个词典。|Слова проверяются на устройстве. Можно включить несколько словарей.
A correção ortográfica está disponível no aplicativo desktop.|Spell checking is available in the desktop app.|La corrección ortográfica está disponible en la aplicación de escritorio.|La correction orthographique est disponible dans l'application de bureau.|拼写检查仅在桌面应用中可用。|Проверка орфографии доступна в настольном приложении.
Atualizar catálogo|Refresh catalog|Actualizar catálogo|Actualiser le catalogue|刷新目录|Обновить каталог
Nenhum dicionário instalado.|No dictionary installed.|No hay diccionarios instalados.|Aucun dictionnaire installé.|未安装词典。|Словари не установлены.
Baixar|Download|Descargar|Télécharger|下载|Скачать
Atualizar|Update|Actualizar|Mettre à jour|更新|Обновить
Remover|Remove|Quitar|Supprimer|移除|Удалить
Ativar|Enable|Activar|Activer|启用|Включить
Desativar|Disable|Desactivar|Désactiver|停用|Выключить
Principal|Main|Principal|Principal|主要|Основной
Tornar principal|Make main|Hacer principal|Définir comme principal|设为主要|Сделать основным
Instalado|Installed|Instalado|Installé|已安装|Установлен
Atualização disponível|Update available|Actualización disponible|Mise à jour disponible|有可用更新|Доступно обновление
Disponível|Available|Disponible|Disponible|可用|Доступен
Carregando…|Loading…|Cargando…|Chargement…|正在加载…|Загрузка…
Verificando pacote…|Checking pack…|Verificando paquete…|Vérification du paquet…|正在校验包…|Проверка пакета…
Operação concluída.|Operation completed.|Operación completada.|Opération terminée.|操作完成。|Операция завершена.
Adicionar ao dicionário|Add to dictionary|Añadir al diccionario|Ajouter au dictionnaire|添加到词典|Добавить в словарь
Ignorar nesta sessão|Ignore in this session|Ignorar en esta sesión|Ignorer pour cette session|本次会话中忽略|Пропускать в этом сеансе
Não foi possível adicionar a palavra.|Could not add the word.|No se pudo añadir la palabra.|Impossible d'ajouter le mot.|无法添加该单词。|Не удалось добавить слово.
Modo navegador|Browser mode|Modo navegador|Mode navigateur|浏览器模式|Режим браузера
Versão…|Version…|Versión…|Version…|版本…|Версия…
Versão indisponível|Version unavailable|Versión no disponible|Version indisponible|版本不可用|Версия недоступна
Versão {value}|Version {value}|Versión {value}|Version {value}|版本 {value}|Версия {value}
Nenhum plugin instalado.|No plugins installed.|No hay plugins instalados.|Aucun plugin installé.|未安装插件。|Плагины не установлены.
Recarregar agora|Reload now|Recargar ahora|Recharger maintenant|立即重新加载|Перезагрузить сейчас
As alterações não foram salvas. Recarregar mesmo assim?|Changes were not saved. Reload anyway?|Los cambios no se guardaron. ¿Recargar de todos modos?|Les modifications n'ont pas été enregistrées. Recharger quand même ?|更改尚未保存。仍要重新加载吗？|Изменения не сохранены. Всё равно перезагрузить?
Selecionar tudo|Select all|Seleccionar todo|Tout sélectionner|全选|Выделить всё
Apagar seleção|Delete selection|Borrar selección|Supprimer la sélection|删除所选内容|Удалить выделенное
Zoom 100%|Zoom 100%|Zoom 100%|Zoom 100 %|缩放 100%|Масштаб 100%
Cancelar / selecionar|Cancel / select|Cancelar / seleccionar|Annuler / sélectionner|取消 / 选择|Отмена / выбор
Editar card|Edit card|Editar tarjeta|Modifier la carte|编辑卡片|Редактировать карточку
Recarregar app e plugins|Reload app and plugins|Recargar la app y los plugins|Recharger l'application et les plugins|重新加载应用和插件|Перезагрузить приложение и плагины
Não foi possível iniciar o Brask Loft|Brask Loft could not start|No se pudo iniciar Brask Loft|Impossible de démarrer Brask Loft|无法启动 Brask Loft|Не удалось запустить Brask Loft
Tentar de novo|Try again|Intentar de nuevo|Réessayer|重试|Повторить попытку
Abrir pasta…|Open folder…|Abrir carpeta…|Ouvrir un dossier…|打开文件夹…|Открыть папку…
Objetos do workspace|Workspace objects|Objetos del espacio de trabajo|Objets de l'espace de travail|工作区对象|Объекты рабочей области
Selecionar todos|Select all|Seleccionar todos|Tout sélectionner|全部选择|Выбрать все
Seleciona todos os resultados, incluindo outras páginas.|Selects all results, including other pages.|Selecciona todos los resultados, incluidas otras páginas.|Sélectionne tous les résultats, y compris ceux d'autres pages.|选择所有结果，包括其他页面。|Выбирает все результаты, включая другие страницы.
Excluir selecionados|Delete selected|Eliminar seleccionados|Supprimer les éléments sélectionnés|删除所选项|Удалить выбранные
Exclusão automática|Automatic deletion|Eliminación automática|Suppression automatique|自动删除|Автоматическое удаление
Desligada|Off|Desactivada|Désactivée|关闭|Выключено
{count} dias|{count} days|{count} días|{count} jours|{count} 天|{count} дн.
{count} selecionados|{count} selected|{count} seleccionados|{count} sélectionnés|已选择 {count} 项|Выбрано: {count}
O prazo conta desde a ida para a lixeira.|The period counts from when the item went to the trash.|El plazo cuenta desde que el elemento pasó a la papelera.|Le délai court à partir de la mise à la corbeille.|期限从移入回收站时开始计算。|Срок отсчитывается с момента перемещения в корзину.
Excluir definitivamente {count} entradas da lixeira? Esta ação é irreversível.|Permanently delete {count} entries from the trash? This cannot be undone.|¿Eliminar definitivamente {count} entradas de la papelera? Esta acción es irreversible.|Supprimer définitivement {count} entrées de la corbeille ? Cette action est irréversible.|要从回收站永久删除 {count} 个条目吗？此操作无法撤销。|Окончательно удалить записи из корзины ({count})? Это действие необратимо.
Lixeira|Trash|Papelera|Corbeille|回收站|Корзина
Ampliar imagem|Enlarge image|Ampliar imagen|Agrandir l'image|放大图片|Увеличить изображение
Visualizar imagem|View image|Ver imagen|Afficher l'image|查看图片|Просмотреть изображение
Carregando imagem…|Loading image…|Cargando imagen…|Chargement de l'image…|正在加载图片…|Загрузка изображения…
Recortar imagem|Crop image|Recortar imagen|Recadrer l'image|裁剪图片|Обрезать изображение
Aplicar recorte|Apply crop|Aplicar recorte|Appliquer le recadrage|应用裁剪|Применить обрезку
Restaurar original|Restore original|Restaurar original|Rétablir l'original|恢复原图|Восстановить оригинал
Adicionar imagem|Add image|Añadir imagen|Ajouter une image|添加图片|Добавить изображение
Adicionar imagem com moldura|Add framed image|Añadir imagen con marco|Ajouter une image encadrée|添加带相框的图片|Добавить изображение в рамке
Enviar imagem|Upload image|Subir imagen|Envoyer une image|上传图片|Загрузить изображение
Buscar imagens|Search images|Buscar imágenes|Rechercher des images|搜索图片|Поиск изображений
Aplicar cor|Apply color|Aplicar color|Appliquer la couleur|应用颜色|Применить цвет
Borda do bloco|Block border|Borde del bloque|Bordure du bloc|块边框|Граница блока
Cor da borda|Border color|Color del borde|Couleur de la bordure|边框颜色|Цвет границы
Space|Space|Space|Space|Space|Space
Space (B)|Space (B)|Space (B)|Space (B)|Space (B)|Space (B)
Novo Space|New Space|Nuevo Space|Nouveau Space|新建 Space|Новый Space
Nome do Space|Space name|Nombre del Space|Nom du Space|Space 名称|Название Space
Abrir uma aba|Open a tab|Abrir una pestaña|Ouvrir un onglet|打开标签页|Открыть вкладку
Buscar Spaces…|Search Spaces…|Buscar Spaces…|Rechercher des Spaces…|搜索 Space…|Поиск Space…
Buscar Spaces|Search Spaces|Buscar Spaces|Rechercher des Spaces|搜索 Space|Поиск Space
Carregando Spaces…|Loading Spaces…|Cargando Spaces…|Chargement des Spaces…|正在加载 Space…|Загрузка Space…
Nenhum Space encontrado.|No Space found.|No se encontró ningún Space.|Aucun Space trouvé.|未找到 Space。|Space не найдены.
Nova página|New page|Nueva página|Nouvelle page|新建页面|Новая страница
Nome da página|Page name|Nombre de la página|Nom de la page|页面名称|Название страницы
Criar|Create|Crear|Créer|创建|Создать
Favoritar página|Add page to favorites|Añadir página a favoritos|Ajouter la page aux favoris|收藏页面|Добавить страницу в избранное
Remover dos favoritos|Remove from favorites|Quitar de favoritos|Retirer des favoris|取消收藏|Убрать из избранного
Renomear página…|Rename page…|Renombrar página…|Renommer la page…|重命名页面…|Переименовать страницу…
Renomear página|Rename page|Renombrar página|Renommer la page|重命名页面|Переименовать страницу
Renomear|Rename|Renombrar|Renommer|重命名|Переименовать
Fixar guia|Pin tab|Fijar pestaña|Épingler l'onglet|固定标签页|Закрепить вкладку
Desafixar guia|Unpin tab|Desfijar pestaña|Détacher l'onglet|取消固定标签页|Открепить вкладку
Empilhar com…|Stack with…|Apilar con…|Empiler avec…|与…堆叠|Сложить в стопку с…
Retirar esta aba da pilha|Remove this tab from the stack|Sacar esta pestaña de la pila|Retirer cet onglet de la pile|将此标签页移出堆叠|Убрать эту вкладку из стопки
Desempilhar todas|Unstack all|Desapilar todas|Tout désempiler|全部取消堆叠|Разобрать все стопки
Limpar mídia sem referências…|Clean up unreferenced media…|Limpiar medios sin referencias…|Nettoyer les médias non référencés…|清理未引用的媒体…|Очистить медиафайлы без ссылок…
Nome do workspace|Workspace name|Nombre del espacio de trabajo|Nom de l'espace de travail|工作区名称|Название рабочей области
Renomear workspace…|Rename workspace…|Renombrar espacio de trabajo…|Renommer l'espace de travail…|重命名工作区…|Переименовать рабочую область…
Mostrar pasta no sistema|Show folder in system|Mostrar carpeta en el sistema|Afficher le dossier dans le système|在系统中显示文件夹|Показать папку в системе
Copiar captura|Copy snapshot|Copiar captura|Copier la capture|复制截图|Копировать снимок
Copiar imagem WebP|Copy WebP image|Copiar imagen WebP|Copier l'image WebP|复制 WebP 图片|Копировать изображение WebP
Exportar página como WebP|Export page as WebP|Exportar página como WebP|Exporter la page en WebP|将页面导出为 WebP|Экспортировать страницу в WebP
Tags e estrelas|Tags and stars|Etiquetas y estrellas|Étiquettes et étoiles|标签和星级|Теги и звёзды
Exportar página como PNG|Export page as PNG|Exportar página como PNG|Exporter la page en PNG|将页面导出为 PNG|Экспортировать страницу в PNG
Exportar página com mídias (.zip)|Export page with media (.zip)|Exportar página con medios (.zip)|Exporter la page avec ses médias (.zip)|导出页面及媒体 (.zip)|Экспортировать страницу с медиафайлами (.zip)
Compartilhar página por código|Share page by code|Compartir página por código|Partager la page par code|通过代码分享页面|Поделиться страницей по коду
Importar página por código|Import page from code|Importar página por código|Importer une page par code|通过代码导入页面|Импортировать страницу по коду
Baixar esta página (.md)|Download this page (.md)|Descargar esta página (.md)|Télécharger cette page (.md)|下载此页面 (.md)|Скачать эту страницу (.md)
Copiar página como Markdown|Copy page as Markdown|Copiar página como Markdown|Copier la page en Markdown|将页面复制为 Markdown|Копировать страницу как Markdown
Ver log de hoje|View today's log|Ver el registro de hoy|Voir le journal du jour|查看今天的日志|Открыть журнал за сегодня
Log de hoje|Today's log|Registro de hoy|Journal du jour|今天的日志|Журнал за сегодня
Código da página|Page code|Código de la página|Code de la page|页面代码|Код страницы
Cole o código aqui…|Paste the code here…|Pega el código aquí…|Collez le code ici…|在此粘贴代码…|Вставьте код сюда…
Copiado.|Copied.|Copiado.|Copié.|已复制。|Скопировано.
Não foi possível copiar.|Could not copy.|No se pudo copiar.|Impossible de copier.|无法复制。|Не удалось скопировать.
Buscar no workspace…|Search the workspace…|Buscar en el espacio de trabajo…|Rechercher dans l'espace de travail…|在工作区中搜索…|Поиск по рабочей области…
Texto da busca|Search text|Texto de búsqueda|Texte recherché|搜索文本|Текст поиска
Buscar no grafo…|Search the graph…|Buscar en el grafo…|Rechercher dans le graphe…|在图谱中搜索…|Поиск по графу…
Buscar no grafo|Search the graph|Buscar en el grafo|Rechercher dans le graphe|在图谱中搜索|Поиск по графу
Ajustes do grafo|Graph settings|Ajustes del grafo|Réglages du graphe|图谱设置|Параметры графа
Recarregar grafo|Reload graph|Recargar grafo|Recharger le graphe|重新加载图谱|Перезагрузить граф
Animação|Animation|Animación|Animation|动画|Анимация
Rótulos dos objetos|Object labels|Etiquetas de los objetos|Libellés des objets|对象标签|Подписи объектов
Enquadrar na tela|Frame on screen|Encuadrar en la pantalla|Cadrer à l'écran|在屏幕中显示全部|Вписать в экран
Mapa de páginas|Page map|Mapa de páginas|Carte des pages|页面地图|Карта страниц
Universo 3D|3D universe|Universo 3D|Univers 3D|3D 宇宙|3D-вселенная
Animar criação|Animate creation|Animar la creación|Animer la création|动画显示创建过程|Анимировать создание
Mapa Universo 3D|3D universe map|Mapa Universo 3D|Carte Univers 3D|3D 宇宙地图|Карта «3D-вселенная»
Clique para aproximar · Arraste para girar · Dois cliques para abrir|Click to zoom in · Drag to rotate · Double-click to open|Haz clic para acercar · Arrastra para girar · Doble clic para abrir|Cliquez pour rapprocher · Glissez pour pivoter · Double-cliquez pour ouvrir|单击放大 · 拖动旋转 · 双击打开|Щелчок — приблизить · Перетаскивание — вращать · Двойной щелчок — открыть
Pontos|Points|Puntos|Points|点|Точки
Salvar grafo como PNG|Save graph as PNG|Guardar grafo como PNG|Enregistrer le graphe en PNG|将图谱保存为 PNG|Сохранить граф как PNG
PNG do grafo salvo.|Graph PNG saved.|PNG del grafo guardado.|PNG du graphe enregistré.|图谱 PNG 已保存。|PNG графа сохранён.
Não foi possível salvar o grafo.|Could not save the graph.|No se pudo guardar el grafo.|Impossible d'enregistrer le graphe.|无法保存图谱。|Не удалось сохранить граф.
Nenhuma página encontrada.|No pages found.|No se encontró ninguna página.|Aucune page trouvée.|未找到页面。|Страницы не найдены.
Dois cliques para abrir|Double-click to open|Doble clic para abrir|Double-cliquez pour ouvrir|双击打开|Двойной щелчок — открыть
Distância|Distance|Distancia|Distance|距离|Расстояние
Agrupamento|Clustering|Agrupamiento|Regroupement|聚类|Группировка
Repulsão|Repulsion|Repulsión|Répulsion|斥力|Отталкивание
Copiar|Copy|Copiar|Copier|复制|Копировать
Recortar|Cut|Cortar|Couper|剪切|Вырезать
Colar|Paste|Pegar|Coller|粘贴|Вставить
Excluir|Delete|Eliminar|Supprimer|删除|Удалить
Travar|Lock|Bloquear|Verrouiller|锁定|Закрепить
Destravar|Unlock|Desbloquear|Déverrouiller|解锁|Открепить
Mover para página…|Move to page…|Mover a la página…|Déplacer vers la page…|移动到页面…|Переместить на страницу…
Copiar imagem|Copy image|Copiar imagen|Copier l'image|复制图片|Копировать изображение
Recortar imagem…|Crop image…|Recortar imagen…|Recadrer l'image…|裁剪图片…|Обрезать изображение…
Adicionar título à moldura…|Add frame title…|Añadir título al marco…|Ajouter un titre au cadre…|为相框添加标题…|Добавить заголовок рамки…
Editar título da moldura…|Edit frame title…|Editar título del marco…|Modifier le titre du cadre…|编辑相框标题…|Изменить заголовок рамки…
Editar título da moldura|Edit frame title|Editar título del marco|Modifier le titre du cadre|编辑相框标题|Изменить заголовок рамки
Remover título da moldura|Remove frame title|Quitar título del marco|Supprimer le titre du cadre|移除相框标题|Удалить заголовок рамки
Título da moldura|Frame title|Título del marco|Titre du cadre|相框标题|Заголовок рамки
Digite um título|Type a title|Escribe un título|Saisissez un titre|输入标题|Введите заголовок
Converter em…|Convert to…|Convertir en…|Convertir en…|转换为…|Преобразовать в…
Borda…|Border…|Borde…|Bordure…|边框…|Граница…
Remover borda|Remove border|Quitar borde|Supprimer la bordure|移除边框|Убрать границу
Cor personalizada…|Custom color…|Color personalizado…|Couleur personnalisée…|自定义颜色…|Свой цвет…
Editar tópico|Edit topic|Editar tema|Modifier le sujet|编辑要点|Изменить пункт
Editar Markdown|Edit Markdown|Editar Markdown|Modifier le Markdown|编辑 Markdown|Редактировать Markdown
Título do bloco Tópicos|Topics block title|Título del bloque Temas|Titre du bloc Sujets|要点块标题|Заголовок блока «Пункты»
Expandir para leitura|Expand for reading|Expandir para leer|Agrandir pour la lecture|展开阅读|Развернуть для чтения
Lista de tópicos|Topic list|Lista de temas|Liste des sujets|要点列表|Список пунктов
Conteúdo do bloco Tópicos|Topics block content|Contenido del bloque Temas|Contenu du bloc Sujets|要点块内容|Содержимое блока «Пункты»
Adicionar bloco Tópicos|Add Topics block|Añadir bloque Temas|Ajouter un bloc Sujets|添加要点块|Добавить блок «Пункты»
Criar tópico novo|Create new topic|Crear tema nuevo|Créer un nouveau sujet|新建要点|Создать новый пункт
Buscar tópicos|Search topics|Buscar temas|Rechercher des sujets|搜索要点|Искать пункты
Tópicos existentes|Existing topics|Temas existentes|Sujets existants|现有要点|Существующие пункты
Carregando tópicos…|Loading topics…|Cargando temas…|Chargement des sujets…|正在加载要点…|Загрузка пунктов…
Nenhum tópico encontrado.|No topic found.|No se encontró ningún tema.|Aucun sujet trouvé.|未找到要点。|Пункты не найдены.
Tópico sem título|Untitled topic|Tema sin título|Sujet sans titre|无标题要点|Пункт без названия
Tópicos indisponíveis|Topics unavailable|Temas no disponibles|Sujets indisponibles|要点不可用|Пункты недоступны
Leitura|Read only|Lectura|Lecture|只读|Чтение
Falha ao salvar|Save failed|Error al guardar|Échec de l'enregistrement|保存失败|Не удалось сохранить
Não foi possível salvar o documento.|Could not save the document.|No se pudo guardar el documento.|Impossible d'enregistrer le document.|无法保存文档。|Не удалось сохранить документ.
Tamanho|Size|Tamaño|Taille|大小|Размер
Tamanho do bloco Tópicos|Topics block size|Tamaño del bloque Temas|Taille du bloc Sujets|要点块大小|Размер блока «Пункты»
Mova o bloco Tópicos para abrir espaço para esse tamanho.|Move the Topics block to make room for that size.|Mueve el bloque Temas para dejar espacio para ese tamaño.|Déplacez le bloc Sujets pour libérer la place de cette taille.|移动要点块以腾出该尺寸的空间。|Переместите блок «Пункты», чтобы освободить место для этого размера.
Opções do tópico|Topic options|Opciones del tema|Options du sujet|要点选项|Параметры пункта
Expandir subtópicos|Expand subtopics|Expandir subtemas|Déplier les sous-sujets|展开子要点|Развернуть подпункты
Recolher subtópicos|Collapse subtopics|Contraer subtemas|Replier les sous-sujets|折叠子要点|Свернуть подпункты
Concluir tópico|Complete topic|Completar tema|Terminer le sujet|完成要点|Завершить пункт
Digite um tópico ou /|Type a topic or /|Escribe un tema o /|Tapez un sujet ou /|输入要点或 /|Введите пункт или /
Escrever novo tópico|Write new topic|Escribir tema nuevo|Écrire un nouveau sujet|写新要点|Написать новый пункт
Usar marcador|Use bullet|Usar viñeta|Utiliser une puce|使用项目符号|Использовать маркер
Usar número|Use number|Usar número|Utiliser un numéro|使用编号|Использовать номер
Destacar tópico|Highlight topic|Destacar tema|Mettre le sujet en évidence|突出显示要点|Выделить пункт
Remover destaque|Remove highlight|Quitar resaltado|Retirer la mise en évidence|取消突出显示|Снять выделение
Posição e tamanho|Position and size|Posición y tamaño|Position et taille|位置和大小|Положение и размер
Posição|Position|Posición|Position|位置|Положение
Esquerda|Left|Izquierda|Gauche|左|Слева
Meio|Middle|Centro|Milieu|中|По центру
Direita|Right|Derecha|Droite|右|Справа
Auto|Auto|Auto|Auto|自动|Авто
Mover para cima|Move up|Mover hacia arriba|Monter|上移|Переместить вверх
Mover para baixo|Move down|Mover hacia abajo|Descendre|下移|Переместить вниз
Excluir tópico|Delete topic|Eliminar tema|Supprimer le sujet|删除要点|Удалить пункт
dos tópicos|of the topics|de los temas|des sujets|要点的|пунктов
Inserir no documento|Insert into the document|Insertar en el documento|Insérer dans le document|插入到文档|Вставить в документ
Adicionar link|Add link|Añadir enlace|Ajouter un lien|添加链接|Добавить ссылку
Adicionar bookmark|Add bookmark|Añadir marcador|Ajouter un signet|添加书签|Добавить закладку
Inserir|Insert|Insertar|Insérer|插入|Вставить
Insira um endereço válido.|Enter a valid address.|Introduce una dirección válida.|Saisissez une adresse valide.|请输入有效的地址。|Введите правильный адрес.
Insira um endereço HTTP ou HTTPS.|Enter an HTTP or HTTPS address.|Introduce una dirección HTTP o HTTPS.|Saisissez une adresse HTTP ou HTTPS.|请输入 HTTP 或 HTTPS 地址。|Введите адрес HTTP или HTTPS.
Escolha um arquivo de imagem válido.|Choose a valid image file.|Elige un archivo de imagen válido.|Choisissez un fichier image valide.|请选择有效的图像文件。|Выберите правильный файл изображения.
Escreva aqui…|Write here…|Escribe aquí…|Écrivez ici…|在此书写…|Пишите здесь…
Escreva sua nota…|Write your note…|Escribe tu nota…|Écrivez votre note…|写下你的便签…|Напишите заметку…
Escreva uma citação…|Write a quote…|Escribe una cita…|Écrivez une citation…|写一段引文…|Напишите цитату…
Escreva em Markdown…|Write in Markdown…|Escribe en Markdown…|Écrivez en Markdown…|用 Markdown 书写…|Пишите в Markdown…
Ativos|Active|Activos|Actifs|活动|Активные
Restaurar|Restore|Restaurar|Restaurer|恢复|Восстановить
Excluir definitivamente|Delete permanently|Eliminar definitivamente|Supprimer définitivement|永久删除|Удалить навсегда
Fim|End|Fin|Fin|末尾|Конец
Ir ao fim|Go to end|Ir al final|Aller à la fin|转到末尾|Перейти в конец
Ir ao início|Go to start|Ir al inicio|Aller au début|转到开头|Перейти в начало
Recortar imagem|Crop image|Recortar imagen|Recadrer l'image|裁剪图片|Обрезать изображение
Carregando imagem…|Loading image…|Cargando imagen…|Chargement de l'image…|正在加载图片…|Загрузка изображения…
Não foi possível abrir a imagem.|Could not open the image.|No se pudo abrir la imagen.|Impossible d'ouvrir l'image.|无法打开图片。|Не удалось открыть изображение.
Restaurar original|Restore original|Restaurar original|Restaurer l'original|恢复原图|Восстановить оригинал
Aplicar recorte|Apply crop|Aplicar recorte|Appliquer le recadrage|应用裁剪|Применить обрезку
Visualizar imagem|View image|Ver imagen|Afficher l'image|查看图片|Просмотр изображения
Ampliar imagem|Enlarge image|Ampliar imagen|Agrandir l'image|放大图片|Увеличить изображение
Título da moldura|Frame title|Título del marco|Titre du cadre|相框标题|Заголовок рамки
Digite um título|Type a title|Escribe un título|Saisissez un titre|输入标题|Введите заголовок
Editar título da moldura|Edit frame title|Editar título del marco|Modifier le titre du cadre|编辑相框标题|Изменить заголовок рамки
Imagem indisponível|Image unavailable|Imagen no disponible|Image indisponible|图片不可用|Изображение недоступно
Buscar no acervo…|Search the library…|Buscar en la colección…|Rechercher dans la bibliothèque…|搜索图库…|Поиск в библиотеке…
Enviar imagem|Upload image|Subir imagen|Envoyer une image|上传图片|Загрузить изображение
Carregando imagens…|Loading images…|Cargando imágenes…|Chargement des images…|正在加载图片…|Загрузка изображений…
Anterior|Previous|Anterior|Précédent|上一页|Назад
Próxima|Next|Siguiente|Suivant|下一页|Далее
Escolher imagem|Choose image|Elegir imagen|Choisir une image|选择图片|Выбрать изображение
Cole ou arraste uma imagem para cá|Paste or drag an image here|Pega o arrastra una imagen aquí|Collez ou faites glisser une image ici|在此粘贴或拖入图片|Вставьте или перетащите изображение сюда
Adicionar áudio|Add audio|Añadir audio|Ajouter un son|添加音频|Добавить аудио
Arquivo|File|Archivo|Fichier|文件|Файл
Gravar|Record|Grabar|Enregistrer|录音|Запись
Escolher arquivo de áudio|Choose audio file|Elegir archivo de audio|Choisir un fichier audio|选择音频文件|Выбрать аудиофайл
Microfone|Microphone|Micrófono|Microphone|麦克风|Микрофон
Microfone padrão|Default microphone|Micrófono predeterminado|Microphone par défaut|默认麦克风|Микрофон по умолчанию
Identificar microfones|Identify microphones|Identificar micrófonos|Identifier les microphones|识别麦克风|Определить микрофоны
Iniciar gravação|Start recording|Iniciar grabación|Démarrer l'enregistrement|开始录音|Начать запись
Parar gravação|Stop recording|Detener grabación|Arrêter l'enregistrement|停止录音|Остановить запись
Gravação|Recording|Grabación|Enregistrement|录音|Запись
Gravando…|Recording…|Grabando…|Enregistrement…|正在录音…|Идёт запись…
Reproduzir|Play|Reproducir|Lire|播放|Воспроизвести
Renomear áudio|Rename audio|Renombrar audio|Renommer le son|重命名音频|Переименовать аудио
Adicionar descrição|Add description|Añadir descripción|Ajouter une description|添加描述|Добавить описание
Áudio indisponível|Audio unavailable|Audio no disponible|Son indisponible|音频不可用|Аудио недоступно
A base de origem está indisponível.|The source database is unavailable.|La base de origen no está disponible.|La base source est indisponible.|来源数据库不可用。|Исходная база недоступна.
A base de origem não está disponível.|The source database is not available.|La base de origen no está disponible.|La base source n'est pas disponible.|来源数据库不可用。|Исходная база недоступна.
Abrir registro|Open record|Abrir registro|Ouvrir l'enregistrement|打开记录|Открыть запись
Adicionar filtro|Add filter|Añadir filtro|Ajouter un filtre|添加筛选|Добавить фильтр
Adicionar opção|Add option|Añadir opción|Ajouter une option|添加选项|Добавить вариант
Adicionar ordenação|Add sort|Añadir orden|Ajouter un tri|添加排序|Добавить сортировку
Adicionar propriedade|Add property|Añadir propiedad|Ajouter une propriété|添加属性|Добавить свойство
Adicionar registro|Add record|Añadir registro|Ajouter l'enregistrement|添加记录|Добавить запись
Adicionar registro em|Add record to|Añadir registro en|Ajouter un enregistrement dans|添加记录到|Добавить запись в
Adicionar visualização|Add view|Añadir vista|Ajouter une vue|添加视图|Добавить представление
Agrupar por|Group by|Agrupar por|Grouper par|分组依据|Группировать по
Alternar caixa de seleção|Toggle checkbox|Alternar casilla|Basculer la case à cocher|切换复选框|Переключить флажок
Base relacionada|Related database|Base relacionada|Base liée|关联数据库|Связанная база
Bases com uma propriedade|Databases with a property|Bases con una propiedad|Bases ayant une propriété|具有某属性的数据库|Базы со свойством
Buscar ou criar opção…|Search or create option…|Buscar o crear opción…|Rechercher ou créer une option…|搜索或创建选项…|Найти или создать вариант…
Buscar registros…|Search records…|Buscar registros…|Rechercher des enregistrements…|搜索记录…|Поиск записей…
Buscar registro…|Search record…|Buscar registro…|Rechercher un enregistrement…|搜索记录…|Поиск записи…
Caixa de seleção|Checkbox|Casilla|Case à cocher|复选框|Флажок
Calcular média|Average|Calcular promedio|Calculer la moyenne|计算平均值|Среднее
Cancelar novo registro|Cancel new record|Cancelar nuevo registro|Annuler le nouvel enregistrement|取消新记录|Отменить новую запись
Colunas visíveis|Visible columns|Columnas visibles|Colonnes visibles|可见列|Видимые столбцы
Combinação dos filtros|Filter combination|Combinación de filtros|Combinaison des filtres|筛选组合|Сочетание фильтров
Configurar consulta|Set up query|Configurar consulta|Configurer la requête|配置查询|Настроить запрос
Configurar origem|Set up source|Configurar origen|Configurer la source|配置来源|Настроить источник
Configurar visualização|Set up view|Configurar vista|Configurer la vue|配置视图|Настроить представление
Confirmar|Confirm|Confirmar|Confirmer|确认|Подтвердить
Contar registros|Count records|Contar registros|Compter les enregistrements|统计记录|Количество записей
Contém|Contains|Contiene|Contient|包含|Содержит
Copiar valor|Copy value|Copiar valor|Copier la valeur|复制值|Копировать значение
Crescente|Ascending|Ascendente|Croissant|升序|По возрастанию
Crie uma base de dados pelo menu Mais do canvas para usá-la como origem.|Create a database from the canvas's More menu to use it as a source.|Crea una base de datos desde el menú Más del lienzo para usarla como origen.|Créez une base de données depuis le menu Plus du canevas pour l'utiliser comme source.|请通过画布的“更多”菜单创建数据库，以将其用作来源。|Создайте базу данных через меню «Ещё» холста, чтобы использовать её как источник.
Cálculo|Calculation|Cálculo|Calcul|计算|Вычисление
Data|Date|Fecha|Date|日期|Дата
Decrescente|Descending|Descendente|Décroissant|降序|По убыванию
Desmarcada|Unchecked|Desmarcada|Décochée|未勾选|Не отмечено
Digite o nome da propriedade.|Type the property name.|Escribe el nombre de la propiedad.|Saisissez le nom de la propriété.|请输入属性名称。|Введите имя свойства.
Digite o nome do registro.|Type the record name.|Escribe el nombre del registro.|Saisissez le nom de l'enregistrement.|请输入记录名称。|Введите имя записи.
Digite para criar uma opção.|Type to create an option.|Escribe para crear una opción.|Saisissez pour créer une option.|输入以创建选项。|Начните ввод, чтобы создать вариант.
Digite uma opção e pressione Enter|Type an option and press Enter|Escribe una opción y pulsa Enter|Saisissez une option et appuyez sur Entrée|输入选项并按 Enter|Введите вариант и нажмите Enter
Direção|Direction|Dirección|Direction|方向|Направление
Duplicar registro|Duplicate record|Duplicar registro|Dupliquer l'enregistrement|复制记录|Дублировать запись
Editar propriedade|Edit property|Editar propiedad|Modifier la propriété|编辑属性|Изменить свойство
Editar valor|Edit value|Editar valor|Modifier la valeur|编辑值|Изменить значение
Editar visualização|Edit view|Editar vista|Modifier la vue|编辑视图|Изменить представление
Erro: expansão automática em conflito com objetos.|Error: automatic growth conflicts with objects.|Error: la expansión automática entra en conflicto con objetos.|Erreur : l'agrandissement automatique entre en conflit avec des objets.|错误：自动扩展与对象冲突。|Ошибка: автоматическое расширение конфликтует с объектами.
Escolha a base que receberá a relação.|Choose the database the relation points to.|Elige la base que recibirá la relación.|Choisissez la base qui recevra la relation.|请选择关联指向的数据库。|Выберите базу, на которую указывает связь.
Escolha a origem da consulta.|Choose the query's source.|Elige el origen de la consulta.|Choisissez la source de la requête.|请选择查询来源。|Выберите источник запроса.
Escolha a origem para mostrar registros.|Choose the source to show records.|Elige el origen para mostrar registros.|Choisissez la source pour afficher des enregistrements.|请选择来源以显示记录。|Выберите источник, чтобы показать записи.
Escolha a relação e a propriedade usada no resumo.|Choose the relation and the property the summary uses.|Elige la relación y la propiedad usada en el resumen.|Choisissez la relation et la propriété utilisée dans le résumé.|请选择汇总使用的关联和属性。|Выберите связь и свойство для сводки.
Escolha um arquivo de imagem.|Choose an image file.|Elige un archivo de imagen.|Choisissez un fichier image.|请选择图片文件。|Выберите файл изображения.
Escolha uma propriedade para reutilizar.|Choose a property to reuse.|Elige una propiedad para reutilizar.|Choisissez une propriété à réutiliser.|请选择要复用的属性。|Выберите свойство для повторного использования.
Escolher base|Choose database|Elegir base|Choisir une base|选择数据库|Выбрать базу
Escolher opção|Choose option|Elegir opción|Choisir une option|选择选项|Выбрать вариант
Escolher propriedade|Choose property|Elegir propiedad|Choisir une propriété|选择属性|Выбрать свойство
Escolher relação|Choose relation|Elegir relación|Choisir une relation|选择关联|Выбрать связь
Esta base de dados está indisponível.|This database is unavailable.|Esta base de datos no está disponible.|Cette base de données est indisponible.|此数据库不可用。|Эта база данных недоступна.
Esta propriedade foi removida.|This property was removed.|Esta propiedad fue eliminada.|Cette propriété a été supprimée.|此属性已被移除。|Это свойство было удалено.
Este bloco contém dados inválidos. Confira o arquivo Markdown da página.|This block holds invalid data. Check the page's Markdown file.|Este bloque contiene datos no válidos. Revisa el archivo Markdown de la página.|Ce bloc contient des données invalides. Vérifiez le fichier Markdown de la page.|此块包含无效数据。请检查页面的 Markdown 文件。|Этот блок содержит неверные данные. Проверьте Markdown-файл страницы.
Este registro não está mais disponível.|This record is no longer available.|Este registro ya no está disponible.|Cet enregistrement n'est plus disponible.|此记录已不可用。|Эта запись больше недоступна.
Está preenchido|Is filled|Está lleno|Est rempli|已填写|Заполнено
Está vazio|Is empty|Está vacío|Est vide|为空|Пусто
Excluir registro|Delete record|Eliminar registro|Supprimer l'enregistrement|删除记录|Удалить запись
Excluir visualização|Delete view|Eliminar vista|Supprimer la vue|删除视图|Удалить представление
Expansão automática|Automatic growth|Expansión automática|Agrandissement automatique|自动扩展|Автоматическое расширение
Fechar painel|Close panel|Cerrar panel|Fermer le panneau|关闭面板|Закрыть панель
Filtros|Filters|Filtros|Filtres|筛选|Фильтры
Galeria|Gallery|Galería|Galerie|图库|Галерея
Grande|Large|Grande|Grand|大|Большой
Imagem indisponível.|Image unavailable.|Imagen no disponible.|Image indisponible.|图片不可用。|Изображение недоступно.
Ir para a base de origem|Go to the source database|Ir a la base de origen|Aller à la base source|转到来源数据库|Перейти к исходной базе
Kanban|Kanban|Kanban|Kanban|看板|Канбан
Limpar valor|Clear value|Borrar valor|Effacer la valeur|清除值|Очистить значение
Maior que|Greater than|Mayor que|Supérieur à|大于|Больше чем
Marcada|Checked|Marcada|Cochée|已勾选|Отмечено
Menor que|Less than|Menor que|Inférieur à|小于|Меньше чем
Mostrar registros de|Show records from|Mostrar registros de|Afficher les enregistrements de|显示以下来源的记录|Показывать записи из
Mostrar valores|Show values|Mostrar valores|Afficher les valeurs|显示值|Показать значения
Mova o bloco de dados para abrir espaço para esse tamanho.|Move the data block to make room for this size.|Mueve el bloque de datos para hacer espacio para ese tamaño.|Déplacez le bloc de données pour libérer de la place pour cette taille.|请移动数据块，为此尺寸腾出空间。|Переместите блок данных, чтобы освободить место для этого размера.
Médio|Medium|Mediano|Moyen|中|Средний
Nenhum registro ainda.|No records yet.|Aún no hay registros.|Aucun enregistrement pour l'instant.|还没有记录。|Записей пока нет.
Nenhum registro corresponde à consulta.|No record matches the query.|Ningún registro coincide con la consulta.|Aucun enregistrement ne correspond à la requête.|没有记录符合查询。|Нет записей, соответствующих запросу.
Nenhum registro encontrado.|No record found.|No se encontró ningún registro.|Aucun enregistrement trouvé.|未找到记录。|Записи не найдены.
Nenhuma base usa a propriedade selecionada.|No database uses the chosen property.|Ninguna base usa la propiedad seleccionada.|Aucune base n'utilise la propriété choisie.|没有数据库使用所选属性。|Ни одна база не использует выбранное свойство.
Neutro|Neutral|Neutro|Neutre|中性|Нейтральный
Nome da base de dados|Database name|Nombre de la base de datos|Nom de la base de données|数据库名称|Имя базы данных
Nome da consulta|Query name|Nombre de la consulta|Nom de la requête|查询名称|Имя запроса
Nome da propriedade|Property name|Nombre de la propiedad|Nom de la propriété|属性名称|Имя свойства
Nome da visualização|View name|Nombre de la vista|Nom de la vue|视图名称|Имя представления
Nome do novo registro|New record name|Nombre del nuevo registro|Nom du nouvel enregistrement|新记录名称|Имя новой записи
Nova opção|New option|Nueva opción|Nouvelle option|新选项|Новый вариант
Novo registro|New record|Nuevo registro|Nouvel enregistrement|新建记录|Новая запись
Não|No|No|Non|否|Нет
Número|Number|Número|Nombre|数字|Число
Ocultar propriedade|Hide property|Ocultar propiedad|Masquer la propriété|隐藏属性|Скрыть свойство
Operador|Operator|Operador|Opérateur|运算符|Оператор
Opções|Options|Opciones|Options|选项|Варианты
Ordenar crescente|Sort ascending|Ordenar ascendente|Trier par ordre croissant|升序排序|Сортировать по возрастанию
Ordenar decrescente|Sort descending|Ordenar descendente|Trier par ordre décroissant|降序排序|Сортировать по убыванию
Ordenação|Sorting|Orden|Tri|排序|Сортировка
Pequeno|Small|Pequeño|Petit|小|Маленький
Propriedade|Property|Propiedad|Propriété|属性|Свойство
Propriedade em comum|Shared property|Propiedad en común|Propriété commune|共同属性|Общее свойство
Propriedade na base relacionada|Property in the related database|Propiedad en la base relacionada|Propriété dans la base liée|关联数据库中的属性|Свойство в связанной базе
Propriedades|Properties|Propiedades|Propriétés|属性|Свойства
Próxima página|Next page|Página siguiente|Page suivante|下一页|Следующая страница
Página anterior|Previous page|Página anterior|Page précédente|上一页|Предыдущая страница
Qualquer critério|Any criterion|Cualquier criterio|N'importe quel critère|任一条件|Любое условие
Registro|Record|Registro|Enregistrement|记录|Запись
Registro indisponível|Record unavailable|Registro no disponible|Enregistrement indisponible|记录不可用|Запись недоступна
Registros|Records|Registros|Enregistrements|记录|Записи
Registros que apontam para este|Records pointing to this one|Registros que apuntan a este|Enregistrements qui pointent vers celui-ci|指向此记录的记录|Записи, указывающие на эту
Relação|Relation|Relación|Relation|关联|Связь
Remover imagem|Remove image|Quitar imagen|Retirer l'image|移除图片|Удалить изображение
Remover ordenação|Remove sort|Quitar orden|Retirer le tri|移除排序|Убрать сортировку
Remover propriedade|Remove property|Quitar propiedad|Retirer la propriété|移除属性|Удалить свойство
Remover regra|Remove rule|Quitar regla|Retirer la règle|移除规则|Удалить правило
Renomear base de dados|Rename database|Renombrar base de datos|Renommer la base de données|重命名数据库|Переименовать базу данных
Renomear registro|Rename record|Renombrar registro|Renommer l'enregistrement|重命名记录|Переименовать запись
Resumo|Summary|Resumen|Résumé|汇总|Сводка
Reutilizar propriedade|Reuse property|Reutilizar propiedad|Réutiliser une propriété|复用属性|Повторно использовать свойство
Reutilizar propriedade…|Reuse property…|Reutilizar propiedad…|Réutiliser une propriété…|复用属性…|Повторно использовать свойство…
Seleção|Select|Selección|Sélection|单选|Выбор
Seleção múltipla|Multi-select|Selección múltiple|Sélection multiple|多选|Множественный выбор
Sem nome|Untitled|Sin nombre|Sans nom|未命名|Без имени
Sem opção|No option|Sin opción|Sans option|无选项|Без варианта
Sem tópicos ainda.|No topics yet.|Aún no hay temas.|Pas encore de sujets.|还没有主题。|Тем пока нет.
Sim|Yes|Sí|Oui|是|Да
Somar|Sum|Sumar|Additionner|求和|Сумма
Tamanho do bloco|Block size|Tamaño del bloque|Taille du bloc|块大小|Размер блока
Todos os critérios|All criteria|Todos los criterios|Tous les critères|所有条件|Все условия
Trocar imagem|Change image|Cambiar imagen|Changer l'image|更换图片|Заменить изображение
URL|URL|URL|URL|URL|URL
Uma base de dados|One database|Una base de datos|Une base de données|一个数据库|Одна база данных
Usar nome da origem|Use the source's name|Usar el nombre del origen|Utiliser le nom de la source|使用来源名称|Использовать имя источника
Valor|Value|Valor|Valeur|值|Значение
Vincular registros|Link records|Vincular registros|Lier des enregistrements|关联记录|Связать записи
Visualização|View|Vista|Vue|视图|Представление
Visualizações|Views|Vistas|Vues|视图|Представления
Voltar ao registro|Back to the record|Volver al registro|Revenir à l'enregistrement|返回记录|Вернуться к записи
a base de dados|the database|la base de datos|la base de données|数据库|базу данных
a consulta|the query|la consulta|la requête|查询|запрос
dos registros|of the records|de los registros|des enregistrements|记录的|записей
o bloco|the block|el bloque|le bloc|块|блок
registro|record|registro|enregistrement|条记录|запись
registros|records|registros|enregistrements|条记录|записей
É diferente de|Is not|Es distinto de|Est différent de|不等于|Не равно
É igual a|Is|Es igual a|Est égal à|等于|Равно
”|”|»|»|”|»
Remover ícone|Remove icon|Quitar icono|Supprimer l'icône|移除图标|Удалить значок
Arquivo de ícone|Icon file|Archivo de icono|Fichier d'icône|图标文件|Файл значка
PNG, JPG, WebP ou GIF|PNG, JPG, WebP or GIF|PNG, JPG, WebP o GIF|PNG, JPG, WebP ou GIF|PNG、JPG、WebP 或 GIF|PNG, JPG, WebP или GIF
Emojis|Emoji|Emojis|Émojis|表情符号|Эмодзи
Tipo de ícone|Icon type|Tipo de icono|Type d'icône|图标类型|Тип значка
Ícone do Space|Space icon|Icono del Space|Icône du Space|Space 图标|Значок Space
Não foi possível converter essa imagem.|Could not convert this image.|No se pudo convertir esta imagen.|Impossible de convertir cette image.|无法转换此图片。|Не удалось преобразовать это изображение.
Não foi possível salvar o ícone.|Could not save the icon.|No se pudo guardar el icono.|Impossible d'enregistrer l'icône.|无法保存图标。|Не удалось сохранить значок.
Reposicionar imagem do banner|Reposition banner image|Reposicionar imagen del banner|Repositionner l'image de la bannière|调整横幅图片位置|Переместить изображение баннера
Carregando banner…|Loading banner…|Cargando banner…|Chargement de la bannière…|正在加载横幅…|Загрузка баннера…
Não foi possível carregar a imagem do banner|Could not load the banner image|No se pudo cargar la imagen del banner|Impossible de charger l'image de la bannière|无法加载横幅图片|Не удалось загрузить изображение баннера
Arquivos|Files|Archivos|Fichiers|文件|Файлы
Pastas|Folders|Carpetas|Dossiers|文件夹|Папки
Spaces|Spaces|Spaces|Spaces|Spaces|Spaces
Mídias|Media|Medios|Médias|媒体|Медиафайлы
Backup e restauração|Backup and restore|Copia de seguridad y restauración|Sauvegarde et restauration|备份与恢复|Резервное копирование и восстановление
Integração MCP|MCP integration|Integración MCP|Intégration MCP|MCP 集成|Интеграция MCP
Disponível no Brask Loft desktop.|Available in the Brask Loft desktop app.|Disponible en Brask Loft para escritorio.|Disponible dans Brask Loft pour ordinateur.|可在 Brask Loft 桌面版中使用。|Доступно в настольной версии Brask Loft.
Bloquear acesso MCP a este workspace|Block MCP access to this workspace|Bloquear el acceso MCP a este espacio de trabajo|Bloquer l'accès MCP à cet espace de travail|阻止 MCP 访问此工作区|Запретить доступ MCP к этой рабочей области
Incluir permissão de edição na configuração copiada|Include edit permission in the copied configuration|Incluir permiso de edición en la configuración copiada|Inclure l'autorisation de modification dans la configuration copiée|在复制的配置中包含编辑权限|Включить право на изменение в копируемую конфигурацию
Copiar configuração Codex|Copy Codex configuration|Copiar configuración de Codex|Copier la configuration Codex|复制 Codex 配置|Копировать конфигурацию Codex
Copiar configuração Claude / Gemini|Copy Claude / Gemini configuration|Copiar configuración de Claude / Gemini|Copier la configuration Claude / Gemini|复制 Claude / Gemini 配置|Копировать конфигурацию Claude / Gemini
Acesso MCP bloqueado neste workspace.|MCP access is blocked in this workspace.|El acceso MCP está bloqueado en este espacio de trabajo.|L'accès MCP est bloqué dans cet espace de travail.|此工作区已阻止 MCP 访问。|Доступ MCP к этой рабочей области запрещён.
Acesso MCP permitido neste workspace.|MCP access is allowed in this workspace.|El acceso MCP está permitido en este espacio de trabajo.|L'accès MCP est autorisé dans cet espace de travail.|此工作区允许 MCP 访问。|Доступ MCP к этой рабочей области разрешён.
Configuração copiada.|Configuration copied.|Configuración copiada.|Configuration copiée.|配置已复制。|Конфигурация скопирована.
Conecte o workspace aberto a clientes MCP. O servidor usa a pasta deste workspace.|Connect the open workspace to MCP clients. The server uses this workspace's folder.|Conecta el espacio de trabajo abierto a clientes MCP. El servidor usa la carpeta de este espacio de trabajo.|Connectez l'espace de travail ouvert à des clients MCP. Le serveur utilise le dossier de cet espace de travail.|将打开的工作区连接到 MCP 客户端。服务器使用此工作区的文件夹。|Подключите открытую рабочую область к клиентам MCP. Сервер использует папку этой рабочей области.
O bloqueio vale para leitura e edição, inclusive em conexões MCP já abertas.|The block applies to reading and editing, including MCP connections already open.|El bloqueo se aplica a la lectura y la edición, incluso en conexiones MCP ya abiertas.|Le blocage s'applique à la lecture et à la modification, y compris aux connexions MCP déjà ouvertes.|阻止同时适用于读取和编辑，包括已打开的 MCP 连接。|Запрет действует на чтение и изменение, в том числе для уже открытых подключений MCP.
`;

function parseCatalog(text) {
  const map = new Map();
  for (const line of text.split('\n')) {
    if (!line) continue;
    const [source, ...translations] = line.split('|');
    map.set(source, translations);
  }
  return map;
}

let parsed = null;

// Parsed on the first look-up, not on import: the source language never looks a text up.
export function catalogMessages() {
  parsed ??= parseCatalog(catalog);
  return parsed;
}
