/*
 * Tests the workspace choice commands through the router, with a fake home folder. It covers where
 * the default workspace folder lies and which older names it honours, how opening creates a folder
 * and names it, and how remember_workspace rewrites the config file's front matter and recent
 * list. It also covers which paths ws_open and remember_workspace accept. Folder dialogs answer
 * whatever pick queued, and config fixtures are read with their @DOCS@ and @HOME@ marks replaced
 * by this run's paths.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WorkspaceChoice : public testing::RouterWorkspace {
 protected:
  fs::path docs() const { return home_ / "Documentos"; }
  fs::path config_md() const { return home_ / ".config/dev.vusk.app/config.md"; }
  // Every occurrence of each mark is replaced, searching again from the start after each
  // replacement.
  std::string fixture(const std::string& name) const {
    std::string text = slurp(fs::path(VUSK_SOURCE_DIR) / "tests/fixtures/config" / name);
    for (auto [mark, value] : {std::pair{"@DOCS@", docs().string()}, std::pair{"@HOME@", home_.string()}})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, std::string_view(mark).size(), value);
    return text;
  }
  // Queues what the next folder dialog answers; nullopt answers as a cancel.
  void pick(std::optional<fs::path> folder) { handle_->next_folder = std::move(folder); }
};

TEST_F(WorkspaceChoice, the_default_folder_lives_in_documents_and_honours_older_names) {
  fs::create_directories(docs());
  // With no candidate folder yet, the default is the preferred name inside Documentos.
  EXPECT_EQ(json_of("default_workspace"), (docs() / "Brask Loft").string());
  fs::create_directories(docs() / "Vusk");
  // An existing folder of an older name takes over from a default that does not exist.
  EXPECT_EQ(json_of("default_workspace"), (docs() / "Vusk").string());
  std::ofstream(docs() / "Bras Loft") << "um arquivo";
  EXPECT_EQ(json_of("default_workspace"), (docs() / "Vusk").string())
      << "a file of an older name is passed over";
  fs::remove(docs() / "Bras Loft");
  // Once it is a folder, this other older name is preferred over the one above, so the older names
  // are tried in a fixed order.
  fs::create_directories(docs() / "Bras Loft");
  EXPECT_EQ(json_of("default_workspace"), (docs() / "Bras Loft").string());
  std::ofstream(docs() / "Brask Loft") << "";
  EXPECT_EQ(json_of("default_workspace"), (docs() / "Brask Loft").string())
      << "anything named Brask Loft wins";
}

TEST_F(WorkspaceChoice, opening_the_default_creates_it_and_opens_it) {
  const std::string plain = (docs() / "Brask Loft").string();
  const json info = json_of("ws_open", {{"path", plain}});
  // The root is the canonical path of the folder just created, and the name is its last component.
  EXPECT_EQ(info, (json{{"root", fs::canonical(plain).string()}, {"name", "Brask Loft"}}));
  EXPECT_TRUE(fs::is_directory(plain));
  EXPECT_EQ(error_of("fs_write_text", {{"path", "board.md"}, {"content", "oi"}}), "");
  EXPECT_EQ(slurp(fs::path(plain) / "board.md"), "oi");
  // With a trailing slash the path names the same folder, so opening it again succeeds.
  EXPECT_EQ(error_of("ws_open", {{"path", plain + "/"}}), "") << "equal name by name";
}

TEST_F(WorkspaceChoice, remembering_writes_the_exact_layout_newest_first) {
  // With no config file, config_read answers an empty text but creates the config folder.
  EXPECT_EQ(json_of("config_read"), "");
  EXPECT_TRUE(fs::is_directory(config_md().parent_path())) << "reading makes the folder";
  const std::string plain = (docs() / "Brask Loft").string();
  const fs::path other = home_ / "outro";
  fs::create_directories(other);
  // The folder goes through choose_workspace first; remember_workspace refuses a folder that was
  // never chosen, as a later test shows.
  pick(other);
  ASSERT_EQ(json_of("choose_workspace", {{"name", nullptr}}), other.string());

  EXPECT_EQ(error_of("remember_workspace", {{"path", other.string()}}), "");
  EXPECT_EQ(error_of("remember_workspace", {{"path", plain}}), "");
  // Remembered as other, then plain, so the fixture lists plain first.
  EXPECT_EQ(slurp(config_md()), fixture("remembered.md"));
  EXPECT_EQ(json_of("config_read"), fixture("remembered.md"));

  // Moving an older entry to the top keeps the rest in order; a bare "- " line survives untouched.
  std::ofstream(config_md(), std::ios::app) << "- \n";
  EXPECT_EQ(error_of("remember_workspace", {{"path", other.string()}}), "");
  // Expected: the front matter with last set to other, the heading, other moved to the top, then
  // plain, then the bare "- " line.
  EXPECT_EQ(slurp(config_md()), "---\nvusk: 1\nkind: config\nlast: \"" + other.string() +
                                    "\"\n---\n\n# Workspaces recentes\n\n- " + other.string() + "\n- " +
                                    plain + "\n- \n");
}

TEST_F(WorkspaceChoice, a_rewrite_keeps_the_spell_list_and_reads_crlf) {
  fs::create_directories(config_md().parent_path());
  const std::string plain = (docs() / "Brask Loft").string();
  // CRLF line ends, an unknown key lixo and a loose note line. The rewrite keeps spell_active,
  // drops lixo and the loose line, keeps /velho in the list, and writes LF line ends.
  std::ofstream(config_md(), std::ios::binary)
      << "---\r\nspell_active: [\"pt-BR\",\"en-US\"]\r\nlixo: 1\r\n---\r\n\r\n- /velho\r\nnota solta\r\n";
  EXPECT_EQ(error_of("remember_workspace", {{"path", plain}}), "");
  EXPECT_EQ(slurp(config_md()),
            "---\nvusk: 1\nkind: config\nlast: \"" + plain +
                "\"\nspell_active: [\"pt-BR\",\"en-US\"]\n---\n\n# Workspaces recentes\n\n- " + plain +
                "\n- /velho\n");

  // Without front matter the old list is not read, so /velho is gone after the rewrite.
  std::ofstream(config_md(), std::ios::binary) << "sem front matter\n- /velho\n";
  EXPECT_EQ(error_of("remember_workspace", {{"path", plain}}), "");
  EXPECT_EQ(slurp(config_md()).find("/velho"), std::string::npos);
}

TEST_F(WorkspaceChoice, a_config_that_is_not_utf8_is_never_overwritten) {
  fs::create_directories(config_md().parent_path());
  // The 0xff byte is not valid UTF-8: config_read answers empty, and remember_workspace fails
  // rather than replace the file, which stays byte for byte.
  std::ofstream(config_md(), std::ios::binary) << "---\n\xff\n---\n";
  EXPECT_EQ(json_of("config_read"), "");
  EXPECT_EQ(error_of("remember_workspace", {{"path", (docs() / "Brask Loft").string()}}),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(slurp(config_md()), "---\n\xff\n---\n");
}

TEST_F(WorkspaceChoice, only_folders_the_user_chose_or_used_may_open) {
  const std::string refused = "Selecione esta pasta no seletor de workspaces do aplicativo.";
  const fs::path recent = home_ / "recente";
  const fs::path gone = home_ / "apagado";
  const fs::path file = home_ / "arquivo.md";
  const fs::path real = home_ / "real";
  fs::create_directories(recent);
  fs::create_directories(real);
  fs::create_directory_symlink(real, home_ / "atalho");
  std::ofstream(file) << "";
  fs::create_directories(config_md().parent_path());
  // Remembered entries: recent with a trailing slash, a folder that does not exist, a file, and a
  // link to real.
  std::ofstream(config_md()) << "---\nvusk: 1\n---\n\n- " << recent.string() << "/\n- " << gone.string()
                             << "\n- " << file.string() << "\n- " << (home_ / "atalho").string() << "\n";

  struct Case {
    std::string path, error;
  };
  // The default and the remembered folder open. An unknown folder, a relative path, and a path
  // with a trailing newline or backslash are refused by name. The missing folder and the file fail
  // on the file system, and the link gets the changed-path sentence.
  const Case cases[] = {
      {(docs() / "Brask Loft").string(), ""},
      {recent.string(), ""},
      {(home_ / "outra").string(), refused},
      {"relativo/pasta", refused},
      {recent.string() + "\n", refused},
      {(home_ / "recente\\").string(), refused},
      {gone.string(), "Arquivo ou pasta não encontrado (os error 2)"},
      {(home_ / "atalho").string(),
       "O caminho do workspace mudou. Selecione novamente no seletor de pastas."},
      {file.string(), "erro de E/S: Não é uma pasta (os error 20)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("ws_open", {{"path", c.path}}), c.error) << c.path;
  // ws_open creates the default folder, but not a remembered one that was deleted.
  EXPECT_FALSE(fs::exists(gone)) << "a deleted workspace is not made again";
  EXPECT_EQ(error_of("remember_workspace", {{"path", (home_ / "outra").string()}}), refused);
}

TEST_F(WorkspaceChoice, choosing_a_place_for_a_new_workspace) {
  // Each bad name is refused before any dialog: empty, a leading space, a trailing dot, a colon, a
  // slash, 121 characters, a tab.
  for (const std::string& bad :
       std::vector<std::string>{"", " nome", "nome.", "a:b", "a/b", std::string(121, 'x'), "tab\tx"})
    EXPECT_EQ(error_of("choose_workspace", {{"name", bad}}), "Use um nome de pasta válido para o workspace.")
        << bad;
  EXPECT_TRUE(handle_->dialog_titles.empty()) << "no dialog for a bad name";
  // A valid name is still refused while no workspace is open.
  EXPECT_EQ(error_of("choose_workspace", {{"name", "Novo"}}), "nenhum workspace aberto");

  open_root();
  pick(std::nullopt);
  // A cancelled dialog answers null.
  EXPECT_EQ(json_of("choose_workspace", {{"name", "Novo"}}), nullptr);
  ASSERT_EQ(handle_->dialog_titles.back(), "Escolha a pasta onde o novo workspace será criado");

  pick(root_ / "dentro");
  fs::create_directories(root_ / "dentro");
  // A new workspace may not be made inside the open one, but an existing folder inside it may be
  // chosen for opening (name null), under a different dialog title.
  EXPECT_EQ(error_of("choose_workspace", {{"name", "Novo"}}), "Escolha um local fora do workspace atual.");
  EXPECT_EQ(json_of("choose_workspace", {{"name", nullptr}}), (root_ / "dentro").string()) << "opening may";
  EXPECT_EQ(handle_->dialog_titles.back(), "Escolha a pasta do workspace");

  const std::string long_name = std::string(118, 'n') + "çã";  // 120 characters, more bytes
  pick(home_);
  // The limit counts characters, not bytes: 120 characters pass although the UTF-8 text is longer.
  EXPECT_EQ(json_of("choose_workspace", {{"name", long_name}}), (home_ / long_name).string());
  EXPECT_TRUE(fs::is_directory(home_ / long_name));
  // Creating the same name a second time is refused, since the folder now exists.
  EXPECT_EQ(error_of("choose_workspace", {{"name", long_name}}),
            "Já existe uma pasta ou arquivo com esse nome. Use Abrir pasta para um workspace existente.");
  // The folder just made may be opened although it is not yet remembered.
  EXPECT_EQ(json_of("ws_open", {{"path", (home_ / long_name).string()}})["name"], long_name);
}

TEST_F(WorkspaceChoice, the_opened_folder_is_worked_in_until_it_is_gone_whatever_its_path_names_later) {
  const fs::path chosen = home_ / "meu", other = home_ / "outro";
  fs::create_directories(chosen);
  fs::create_directories(other);
  std::ofstream(chosen / "board.md") << "# Meu\n";
  std::ofstream(other / "board.md") << "# Outro\n";
  pick(chosen);
  ASSERT_EQ(json_of("choose_workspace", {{"name", nullptr}}), chosen.string());
  ASSERT_EQ(json_of("ws_open", {{"path", chosen.string()}})["root"], chosen.string());
  // The opened folder is renamed and a link to another folder takes its path, yet reads still
  // reach the moved folder's board.
  fs::rename(chosen, home_ / "movido");
  fs::create_directory_symlink(other, chosen);
  EXPECT_EQ(json_of("fs_read_text", {{"path", "board.md"}}), "# Meu\n");
  // With the opened folder deleted, the append fails and creates nothing in the folder the path
  // now points to.
  fs::remove_all(home_ / "movido");
  EXPECT_EQ(error_of("fs_append_text", {{"path", "logs/hoje.log"}, {"content", "linha\n"}}),
            "erro de E/S: A pasta do workspace não existe mais.");
  EXPECT_FALSE(fs::exists(other / "logs"));
}

TEST_F(WorkspaceChoice, a_folder_that_cannot_be_written_is_refused_and_the_open_one_stays) {
  open_root();
  const fs::path locked = home_ / "somente-leitura";
  fs::create_directories(locked);
  // Root writes anywhere but on a read-only file system; others are stopped by the folder's mode.
  const bool as_root = ::geteuid() == 0;
  // As root, a read-only tmpfs mounted over the folder refuses writes; otherwise the folder keeps
  // owner read and exec but loses write.
  const auto lock_folder = [&] {
    if (as_root)
      ASSERT_EQ(::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
    else
      fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  };
  // Detaches the mount if there is one and gives back full owner rights, so the folder can be
  // removed afterwards.
  const auto unlock_folder = [&] {
    if (as_root) ::umount2(locked.c_str(), MNT_DETACH);
    fs::permissions(locked, fs::perms::owner_all);
  };
  // The expected sentence depends on which kind of lock was used.
  const std::string refused =
      std::string("Não é possível gravar nesta pasta: ") +
      (as_root ? "Sistema de arquivos somente para leitura (os error 30)" : "Permissão negada (os error 13)");
  lock_folder();
  pick(locked);
  // The folder the dialog answered is tested for writing and refused, so nothing is chosen.
  EXPECT_EQ(error_of("choose_workspace", {{"name", nullptr}}), refused);
  // Not picked, so never remembered nor opened: the page stays on its workspace.
  EXPECT_EQ(error_of("remember_workspace", {{"path", locked.string()}}),
            "Selecione esta pasta no seletor de workspaces do aplicativo.");
  // Chosen while it could be written, then no longer: not remembered for the switch either.
  unlock_folder();
  // Chosen while it can be written, the folder is locked again; remember_workspace tests writing
  // anew, refuses with the same sentence, and no config file is written.
  ASSERT_EQ(json_of("choose_workspace", {{"name", nullptr}}), locked.string());
  lock_folder();
  EXPECT_EQ(error_of("remember_workspace", {{"path", locked.string()}}), refused);
  EXPECT_FALSE(fs::exists(config_md()));
  unlock_folder();
}

}  // namespace
}  // namespace vusk
