/*
 * Tests the R2 address check and the upload and download transfers. check_r2_url decides which
 * signed URLs pass and what error each refused one gets. Transfers run against LocalHttpServer
 * through an R2Route whose route string leads requests for kHost to the loopback port. The
 * recorded request then shows exactly what the client sent. Every refusal is compared with a fixed
 * sentence.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_http_server.hpp"
#include "backup_test_support.hpp"
#include "vusk/backup/r2.hpp"

namespace fs = std::filesystem;
using namespace vusk::backup;
using vusk::test::LocalHttpServer;
using vusk::test::ScratchDir;
using vusk::test::write_file;

namespace {

// The account part is 32 lowercase hex characters. The address cases vary its length, its case and
// the labels around it.
const std::string kHost = "0123456789abcdef0123456789abcdef.r2.cloudflarestorage.com";
const std::string kSigned = "https://" + kHost + "/backups/ws.bin?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc";
const std::string kUploadRefused = "O R2 recusou o upload. Confira a URL PUT, validade e permissões.";
const std::string kDownloadRefused = "O R2 recusou o download. Confira a URL GET, validade e permissões.";

R2Route local_route(const LocalHttpServer& server) {
  // The route string names kHost and port 80, then the loopback address and this server's port.
  // The Host header still carries kHost, as the upload test checks.
  return {kHost + ":80:127.0.0.1:" + std::to_string(server.port()), true, 10};
}

// Reads until a read fails or returns 0. A failed read ends the string without reporting the
// error, so it shows up only as a mismatch in the comparison.
std::string read_all(ByteSource& source) {
  std::string out;
  std::vector<std::uint8_t> buf(100000);
  for (;;) {
    auto n = source.read(buf);
    if (!n || *n == 0) return out;
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

}  // namespace

TEST(R2Address, only_signed_https_object_addresses_of_the_r2_endpoint_pass) {
  const std::string refused = "Use uma URL assinada HTTPS do endpoint S3 do Cloudflare R2.";
  const std::string upper = "https://0123456789ABCDEF0123456789ABCDEF.r2.cloudflarestorage.com/b/k?X-Amz-Signature=1";
  struct Case {
    std::string url;
    std::string error;  // empty: accepted
  } cases[] = {
      {kSigned, ""},
      {"  " + kSigned + "\n", ""},
      {upper, ""},
      {"https://" + kHost + ":443/b/k?X-Amz-Signature=1", ""},
      {"https://" + kHost + "/b/k?X-Amz-%53ignature=1", ""},
      {"http://" + kHost + "/b/k?X-Amz-Signature=1", refused},
      {"https://0123456789abcdef0123456789abcde.r2.cloudflarestorage.com/b/k?X-Amz-Signature=1", refused},
      {"https://0123456789abcdef0123456789abcdef.example.com/b/k?X-Amz-Signature=1", refused},
      {"https://x.0123456789abcdef0123456789abcdef.r2.cloudflarestorage.com/b/k?X-Amz-Signature=1", refused},
      {"https://" + kHost + "/?X-Amz-Signature=1", refused},
      {"https://" + kHost + "/b/k?X-Amz-Signature=1#f", refused},
      {"https://" + kHost + ":8443/b/k?X-Amz-Signature=1", refused},
      {"https://user@" + kHost + "/b/k?X-Amz-Signature=1", refused},
      {"https://" + kHost + "/b/k?x-amz-signature=1", refused},
      {"https://" + kHost + "/b/k", refused},
      {"https://127.0.0.1/b/k?X-Amz-Signature=1", refused},
      {"not a url", "URL assinada do R2 inválida."},
      {"", "URL assinada do R2 inválida."},
  };
  // Accepted: whitespace around the URL, an upper-case account part, the explicit port 443 and a
  // percent-encoded letter in the signature name. Refused: plain http, a 31-character account
  // part, another domain, an extra label, no object key, a fragment, another port, user info, a
  // lower-case parameter name, no signature and a bare IP. Text that does not parse gets its own
  // sentence.
  for (const auto& c : cases) {
    auto checked = check_r2_url(c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(checked.has_value()) << c.url << ": " << checked.error();
      // For the upper-case host the object path is written out literally. For the other accepted
      // URLs it must equal the parsed path.
      EXPECT_EQ(r2_object_path(*checked), c.url == upper ? "/b/k" : checked->pathname());
    } else {
      ASSERT_FALSE(checked.has_value()) << c.url;
      EXPECT_EQ(checked.error(), c.error) << c.url;
    }
  }
  // The query is dropped: only the path names the object.
  EXPECT_EQ(r2_object_path(*check_r2_url(kSigned)), "/backups/ws.bin");
}

TEST(R2Transfer, an_upload_sends_only_the_container_and_counts_only_2xx_as_stored) {
  ScratchDir dir;
  const std::string container(300000, 'c');
  write_file(dir.path() / "c.bin", container);
  LocalHttpServer server;
  auto address = *check_r2_url(kSigned);

  // The 300000-byte body is larger than the server's 65536-byte receive buffer, so it arrives in
  // several pieces.
  server.respond(200);
  ASSERT_TRUE(upload_encrypted_backup(address, dir.path() / "c.bin", local_route(server)).has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  // The target keeps the signed query exactly as given.
  EXPECT_EQ(requests[0].target, "/backups/ws.bin?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc");
  EXPECT_EQ(requests[0].body, container);
  EXPECT_NE(requests[0].head.find("Content-Length: 300000"), std::string::npos);
  // The Host header names the R2 host, not the loopback address the connection actually went to.
  EXPECT_NE(requests[0].head.find("Host: " + kHost), std::string::npos);
  // No Expect or Accept header is sent with the PUT.
  EXPECT_EQ(requests[0].head.find("Expect:"), std::string::npos);
  EXPECT_EQ(requests[0].head.find("Accept:"), std::string::npos);

  // A redirect is not followed, so nothing was stored; errors never show the signed address.
  for (int status : {302, 403, 500}) {
    server.respond(status, "<Error/>", status == 302 ? "Location: https://elsewhere.example/\r\n" : "");
    auto up = upload_encrypted_backup(address, dir.path() / "c.bin", local_route(server));
    ASSERT_FALSE(up.has_value()) << status;
    EXPECT_EQ(up.error(), kUploadRefused) << status;
  }
  // 4 = the first upload plus one request for each of the three refused statuses.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(R2Transfer, an_unreachable_store_refuses_both_directions) {
  auto address = *check_r2_url(kSigned);
  ScratchDir dir;
  write_file(dir.path() / "c.bin", "x");
  int free_port = 0;
  {
    // The probe's destructor closes its listener, so nothing listens on that port when the
    // transfers try it, and the connection fails.
    LocalHttpServer probe;
    free_port = probe.port();
  }
  R2Route nowhere{kHost + ":80:127.0.0.1:" + std::to_string(free_port), true, 5};
  EXPECT_EQ(upload_encrypted_backup(address, dir.path() / "c.bin", nowhere).error(), kUploadRefused);
  EXPECT_EQ(download_encrypted_backup(address, nowhere).error(), kDownloadRefused);
}

TEST(R2Transfer, a_download_streams_the_body_and_refuses_error_statuses) {
  LocalHttpServer server;
  auto address = *check_r2_url(kSigned);
  std::string body;
  // 3 MiB of a repeating byte pattern, many times the 100000-byte buffer of read_all, so the
  // stream is read in many pieces.
  for (int i = 0; i < 3 * 1024 * 1024; ++i) body.push_back(static_cast<char>(i * 7));
  server.respond(200, body);
  auto stream = download_encrypted_backup(address, local_route(server));
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_EQ(read_all(**stream), body);
  EXPECT_EQ(server.requests().at(0).method, "GET");

  // A 404 is refused outright, so no stream is returned.
  server.respond(404, "<NoSuchKey/>");
  auto missing = download_encrypted_backup(address, local_route(server));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), kDownloadRefused);

  // A redirect is the answer itself: its body goes on to the container reader.
  server.respond(302, "moved", "Location: https://elsewhere.example/\r\n");
  auto moved = download_encrypted_backup(address, local_route(server));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(read_all(**moved), "moved");
}
