// A fresh virtual disk behind the shared bridge, whose page writes honour `previous` as the native side does.
import { api, browserApi } from '../../ui/js/core/api.js';

export const CONFLICT = 'erro de E/S: O conteúdo mudou em disco. Sua edição continua aberta.';

export function guardedMemoryDisk() {
  const disk = browserApi({ getItem: () => null, setItem() {} });
  const writes = [];
  Object.assign(api, disk);
  api.writeText = async (path, content, previous) => {
    if (previous !== undefined && (await disk.stat(path)) && (await disk.readText(path)) !== previous) throw CONFLICT;
    writes.push(path);
    return disk.writeText(path, content);
  };
  return { disk, writes };
}
