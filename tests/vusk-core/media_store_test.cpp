/*
 * Tests media references and the content-addressed media store. A shared JSON table of texts, with
 * {h} and {H} filled in from one hash, checks media_references, the incremental
 * MediaReferenceScanner fed in pieces, and media_path on single references. The remaining tests
 * call store_media, read_stored_audio and list_stored_media on a temporary workspace. Stored files
 * sit under .vusk/media in a folder named by the hash's first two characters, with the hash and
 * extension as the file name, and errors come back as sentences compared word for word.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "storage_fixture.hpp"
#include "vusk/media/media_reference.hpp"
#include "vusk/media/media_store.hpp"
#include "vusk/sha256.hpp"

namespace vusk {
namespace {

using testing::sentence;
using Bytes = std::vector<std::uint8_t>;

// The hash of zero bytes, under which an empty body is stored.
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// fill puts the lowercase hash for {h} and its upper-case form for {H}; the search resumes after
// each inserted text, so a replacement is never scanned again.
std::string fill(std::string text, const std::string& hash) {
  auto replace_all = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  };
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  replace_all("{h}", hash);
  replace_all("{H}", upper);
  return text;
}

nlohmann::json shared_table() {
  // A missing or malformed table file makes parse throw, failing the test.
  std::ifstream in(std::string(VUSK_SOURCE_DIR) + "/tests/fixtures/media-references.json");
  return nlohmann::json::parse(in);
}

TEST(MediaReferences, scan_agrees_with_the_page_except_for_unicode_word_characters) {
  const auto table = shared_table();
  const std::string hash = table["hash"];
  for (const auto& row : table["scan"]) {
    // A row's "native" list, when present, overrides its "page" list for texts where this scan and
    // the page differ on Unicode word characters.
    const auto& expected_rows = row.contains("native") ? row["native"] : row["page"];
    std::vector<std::string> expected;
    for (const auto& e : expected_rows) expected.push_back(fill(e, hash));
    const std::string text = fill(row["text"], hash);
    EXPECT_EQ(media_references(text), expected) << row["name"];

    // Fed in pieces of every size, the scan finds exactly the same references.
    for (std::size_t piece : {1, 2, 7, 80, 83, 84, 85}) {
      std::vector<std::string> found;
      MediaReferenceScanner scanner(found);
      for (std::size_t at = 0; at < text.size(); at += piece) scanner.feed(std::string_view(text).substr(at, piece));
      scanner.finish();
      EXPECT_EQ(found, expected) << row["name"] << " in pieces of " << piece;
    }
  }
}

TEST(MediaReferences, path_only_for_a_text_that_is_exactly_one_reference) {
  const auto table = shared_table();
  const std::string hash = table["hash"];
  for (const auto& row : table["paths"]) {
    const std::string text = fill(row["text"], hash);
    // A null path marks a text that is not exactly one reference.
    const auto expected = row["path"].is_null() ? std::nullopt : std::optional(fill(row["path"], hash));
    EXPECT_EQ(media_path(text), expected) << text;
  }
}

TEST(MediaReferences, a_reference_split_across_large_pieces_is_found_once) {
  const std::string ref = std::string("media:") + kEmptyHash + ".png";
  std::string text(3 << 20, 'x');
  // The reference is 74 bytes, padded by a space each side; the second straddles the first 1 MiB
  // boundary, and the third ends, trailing space included, on the last byte before the second.
  for (std::size_t at : {std::size_t{100}, std::size_t{(1 << 20) - 40}, std::size_t{(2 << 20) - 76}})
    text.replace(at, ref.size() + 2, " " + ref + " ");
  std::vector<std::string> found;
  MediaReferenceScanner scanner(found);
  for (std::size_t at = 0; at < text.size(); at += 1 << 20) scanner.feed(std::string_view(text).substr(at, 1 << 20));
  scanner.finish();
  // Each of the three placements is found once, none doubled by a boundary.
  EXPECT_EQ(found, std::vector<std::string>(3, ref));
}

class MediaStore : public testing::TempWorkspace {
 protected:
  std::string store(const Bytes& bytes, std::string_view ext, std::optional<std::string> expected = std::nullopt) {
    auto stored = store_media(root_, bytes, ext, expected);
    // Failures become "error: " plus the sentence, so every case compares one string.
    return stored ? *stored : "error: " + sentence(stored.error());
  }
};

TEST_F(MediaStore, empty_body_is_stored_under_the_hash_of_nothing) {
  EXPECT_EQ(store({}, "png"), std::string("media:") + kEmptyHash + ".png");
  // The file sits in the folder named by the hash's first two characters, e3 here.
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ / ".vusk/media/e3" / (std::string(kEmptyHash) + ".png")));
}

TEST_F(MediaStore, extensions_outside_the_rule_are_refused_with_their_text) {
  struct Case {
    std::string ext;
    std::string answer;
  } cases[] = {
      {"PNG", "error: caminho inválido: PNG"},
      {"abcdefghi", "error: caminho inválido: abcdefghi"},
      {"p.g", "error: caminho inválido: p.g"},
      {"", "error: caminho inválido: "},
      {"abcdefgh", std::string("media:") + kEmptyHash + ".abcdefgh"},
  };
  // An extension must be 1 to 8 characters with no upper case or dot; each refusal quotes it, and
  // the check after the loop shows the refused PNG left no file.
  for (const auto& c : cases) EXPECT_EQ(store({}, c.ext), c.answer) << c.ext;
  EXPECT_FALSE(std::filesystem::exists(root_ / ".vusk/media/e3" / (std::string(kEmptyHash) + ".png")));
}

TEST_F(MediaStore, sixty_four_mebibytes_is_the_largest_body) {
  // kMediaLimit bytes are accepted; one byte more is refused with the too-large sentence.
  Bytes bytes(kMediaLimit, 7);
  EXPECT_EQ(store(bytes, "bin"), "media:" + sha256_hex(bytes) + ".bin");
  bytes.push_back(7);
  EXPECT_EQ(store(bytes, "bin"), "error: arquivo grande demais: mídia");
}

TEST_F(MediaStore, stored_content_is_never_written_again) {
  const Bytes bytes = {1, 2, 3};
  const std::string ref = store(bytes, "bin");
  const auto file = root_ / *media_path(ref);
  // Setting the modification time back to second 1000 lets the second store show that the file was
  // not written again.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  EXPECT_EQ(store(bytes, "bin"), ref);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

TEST_F(MediaStore, an_expected_reference_must_match_exactly) {
  const Bytes bytes = {9};
  const std::string ref = "media:" + sha256_hex(bytes) + ".bin";
  // An empty string, a trailing space and a different hash all mismatch; each answers the
  // corrupted-media sentence and .vusk/media is not even created.
  for (const std::string& wrong : {std::string(), ref + " ", "media:" + std::string(64, 'a') + ".bin"}) {
    EXPECT_EQ(store(bytes, "bin", wrong), "error: erro de E/S: Uma mídia do código chegou corrompida.");
    EXPECT_FALSE(std::filesystem::exists(root_ / ".vusk/media")) << wrong;
  }
  EXPECT_EQ(store(bytes, "bin", ref), ref);
}

TEST_F(MediaStore, a_folder_at_the_path_is_not_taken_for_the_stored_file) {
  // A directory at the exact stored path makes the store fail with an I/O error instead of passing
  // as the stored medium.
  std::filesystem::create_directories(root_ / ".vusk/media/e3" / (std::string(kEmptyHash) + ".png"));
  EXPECT_TRUE(store({}, "png").starts_with("error: erro de E/S: "));
}

TEST_F(MediaStore, audio_is_read_by_reference_up_to_its_cap) {
  // The reader never checks the hash, so sparse files of the right sizes stand in for recordings.
  auto audio_of_size = [&](std::string ext, std::uint64_t size) {
    // webm uses the all-a hash and other extensions the all-c one, so the two audio files never
    // share a path.
    const std::string ref = "media:" + std::string(64, ext == "webm" ? 'a' : 'c') + "." + ext;
    put(*media_path(ref), "");
    std::filesystem::resize_file(root_ / *media_path(ref), size);
    return ref;
  };
  const std::string webm = audio_of_size("webm", kAudioLimit);
  auto read = read_stored_audio(root_, webm);
  ASSERT_TRUE(read) << sentence(read.error());
  // A file of exactly kAudioLimit bytes is read whole.
  EXPECT_EQ(read->size(), kAudioLimit);

  const std::string big = audio_of_size("mp3", kAudioLimit + 1);
  EXPECT_EQ(sentence(read_stored_audio(root_, big).error()), "arquivo grande demais: áudio");

  // A stored png, a reference with a trailing space and a plain file name are all refused as audio
  // references.
  for (const std::string& refused : {store({1}, "png"), webm + " ", std::string("song.mp3")})
    EXPECT_EQ(sentence(read_stored_audio(root_, refused).error()), "caminho inválido: referência de áudio");

  const std::string missing = "media:" + std::string(64, 'b') + ".ogg";
  // A well-formed audio reference with no file answers a not-found sentence.
  EXPECT_TRUE(sentence(read_stored_audio(root_, missing).error()).starts_with("não encontrado: "));
}

TEST_F(MediaStore, listing_keeps_only_well_named_files_in_their_own_folder) {
  auto none = list_stored_media(root_);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const std::string a = store({1}, "png"), b = store({2}, "jpg"), c = store({3}, "json");
  const std::string hash_a = a.substr(6, 64);
  // Each decoy breaks one rule: the wrong two-character folder, an upper-case hash, a leading dot,
  // a name that is no hash, a three-letter folder, and a file directly under .vusk/media.
  put(".vusk/media/zz/" + hash_a + ".png", "misplaced");
  put(".vusk/media/" + hash_a.substr(0, 2) + "/" + std::string(64, 'A') + ".png", "upper case");
  put(".vusk/media/" + hash_a.substr(0, 2) + "/." + hash_a + ".png", "dot");
  put(".vusk/media/" + hash_a.substr(0, 2) + "/notes.txt", "other");
  put(".vusk/media/abc/" + hash_a + ".png", "three-letter folder");
  put(".vusk/media/loose.png", "loose");

  auto listed = list_stored_media(root_);
  ASSERT_TRUE(listed) << sentence(listed.error());
  std::vector<std::string> expected = {a, b, c};
  std::sort(expected.begin(), expected.end());
  // Only the three stored media are listed, in sorted order.
  EXPECT_EQ(*listed, expected);
}

}  // namespace
}  // namespace vusk
