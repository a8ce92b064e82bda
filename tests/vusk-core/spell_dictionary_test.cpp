/*
 * Tests the loading of an .aff/.dic dictionary pair: the SET line of the .aff chooses the text
 * encoding of both files, missing, folder and FIFO paths are refused before any read that could
 * block, read_file_limited judges its limit on the bytes read, and a checker parse failure carries
 * the pack name. Files live in a TempDir from the spell fixture.
 */
#include <sys/stat.h>

#include "spell_fixture.hpp"
#include "vusk/spell/dictionary.hpp"

namespace {

using namespace spell_test;
using vusk::fmt_workspace_error;
using vusk::spell::read_dictionary_pair;
using vusk::spell::read_file_limited;

// The Latin-1 bytes of a UTF-8 text whose letters all lie in U+0000..U+00FF above 0xC0.
std::string latin1(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // A 0xC3 lead byte pairs with a continuation byte in 0x80..0xBF, and adding 0x40 gives the
    // Latin-1 code: ç, C3 A7, becomes E7. Other bytes are copied as they are, so only letters led
    // by 0xC3 are converted.
    if (c == 0xC3) out += static_cast<char>(static_cast<unsigned char>(utf8[++i]) + 0x40);
    else out += static_cast<char>(c);
  }
  return out;
}

struct EncodingCase {
  const char* name;
  std::string aff;
  std::string dic;
  const char* error;  // null: loads, and "ação" and "cafés" are accepted as typed (UTF-8)
};

// Each case writes xx.aff and xx.dic and expects either a formatted error or a dictionary that
// accepts ação and cafés, café plus the S suffix, but rejects the unaccented acao.
TEST(SpellDictionary, declared_encoding_decides_how_both_files_are_read) {
  const std::string body = "TRY aeiou\nSFX S Y 1\nSFX S 0 s .\n";
  const std::string words = "2\nação/S\ncafé/S\n";
  // The Latin-1 label case passes Latin-1 bytes for the word list, so the .dic is decoded by the
  // .aff's label. A leading byte-order mark does not hide SET UTF-8, and a bare SET is passed over
  // for a later SET that carries a label.
  const EncodingCase cases[] = {
      {"bom_then_utf8", "\xEF\xBB\xBFSET UTF-8\n" + body, words, nullptr},
      {"nothing_declared", body, words, nullptr},
      {"latin1_label_reads_windows_1252", "SET ISO8859-1\n" + body, latin1(words), nullptr},
      {"lower_case_set_is_no_declaration", "set ISO8859-1\n" + body, words, nullptr},
      {"label_taken_from_first_set_with_a_word", "SET\n" + body + "SET UTF-8\n", words, nullptr},
      {"unknown_label", "SET NO-SUCH-CHARSET\n" + body, words,
       "erro de E/S: Dicionário xx: codificação desconhecida"},
      {"latin1_byte_in_utf8_word_list", "SET UTF-8\n" + body, latin1(words),
       "erro de E/S: Dicionário xx: o conteúdo não confere com a codificação declarada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "xx.aff", c.aff);
    write_file(dir.path() / "xx.dic", c.dic);
    auto d = read_dictionary_pair(dir.path(), "xx");
    if (c.error) {
      ASSERT_FALSE(d);
      EXPECT_EQ(fmt_workspace_error(d.error()), c.error);
      continue;
    }
    ASSERT_TRUE(d) << fmt_workspace_error(d.error());
    EXPECT_TRUE(d->spell("ação"));
    EXPECT_TRUE(d->spell("cafés"));
    EXPECT_FALSE(d->spell("acao"));
  }
}

// A FIFO with no writer would make a plain open wait; it must come back at once as an invalid
// path, as a folder named xx.aff does.
TEST(SpellDictionary, missing_file_folder_and_fifo_are_refused_without_waiting) {
  TempDir dir;
  auto missing = read_dictionary_pair(dir.path(), "xx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(fmt_workspace_error(missing.error()),
            "não encontrado: Arquivo ou pasta não encontrado (os error 2)");

  std::filesystem::create_directories(dir.path() / "xx.aff");
  auto folder = read_dictionary_pair(dir.path(), "xx");
  ASSERT_FALSE(folder);
  EXPECT_EQ(fmt_workspace_error(folder.error()), "caminho inválido: " + (dir.path() / "xx.aff").string());

  write_file(dir.path() / "yy.aff", "SET UTF-8\n");
  ASSERT_EQ(::mkfifo((dir.path() / "yy.dic").c_str(), 0600), 0);
  auto fifo = read_dictionary_pair(dir.path(), "yy");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fmt_workspace_error(fifo.error()), "caminho inválido: " + (dir.path() / "yy.dic").string());
}

// 1000 bytes pass with a limit of 1000 and fail with 999, so the limit is inclusive.
TEST(SpellDictionary, size_limit_is_judged_by_the_bytes_read) {
  TempDir dir;
  auto file = dir.path() / "f";
  write_file(file, std::string(1000, 'a'));
  auto exact = read_file_limited(file, 1000);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 1000u);
  auto over = read_file_limited(file, 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_workspace_error(over.error()), "arquivo grande demais: " + file.string());
}

TEST(SpellDictionary, checker_parse_failure_is_named_with_the_pack) {
  TempDir dir;
  write_file(dir.path() / "xx.aff", "SET UTF-8\n");
  // The empty word list lacks its leading count line; only the message prefix is checked because
  // the rest comes from the checker.
  write_file(dir.path() / "xx.dic", "");  // no word count line
  auto d = read_dictionary_pair(dir.path(), "xx");
  ASSERT_FALSE(d);
  EXPECT_TRUE(fmt_workspace_error(d.error()).starts_with("erro de E/S: Dicionário xx: "))
      << fmt_workspace_error(d.error());
}

}  // namespace
