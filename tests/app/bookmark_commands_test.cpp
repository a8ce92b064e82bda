// bookmark_fetch through the router: no workspace needed, and only the address itself can fail the call.
#include <gtest/gtest.h>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

using BookmarkCommands = testing::RouterWorkspace;

TEST_F(BookmarkCommands, refused_addresses_answer_their_sentence_without_an_open_workspace) {
  struct Case {
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {{{"url", "ftp://example.com/file"}}, "Informe um endereço público HTTP ou HTTPS sem credenciais."},
      {{{"url", "http://10.0.0.1/"}, {"iconOnly", true}}, "O endereço é privado."},
      {{{"url", "http://[::1]:8080/"}, {"iconOnly", false}}, "O endereço é privado."},
      {{{"url", "isto não é um endereço"}}, "Endereço inválido."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("bookmark_fetch", c.args), c.error) << c.args.dump();
}

}  // namespace
}  // namespace vusk
