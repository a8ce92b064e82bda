// Command bodies: spell checking (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"

namespace vusk::commands {

Answer spell_status(const CommandContext& ctx) { return not_yet_available(ctx); }

Task spell_check_words(const CommandContext& ctx, Strings /*words*/) { co_return not_yet_available(ctx); }

Task spell_suggest(const CommandContext& ctx, std::string /*word*/, std::optional<std::uint64_t> /*limit*/) { co_return not_yet_available(ctx); }

Task spell_add_personal(const CommandContext& ctx, std::string /*word*/) { co_return not_yet_available(ctx); }

Task spell_set_active(const CommandContext& ctx, Strings /*ids*/) { co_return not_yet_available(ctx); }

Task spell_install(const CommandContext& ctx, std::string /*id*/) { co_return not_yet_available(ctx); }

Task spell_remove(const CommandContext& ctx, std::string /*id*/) { co_return not_yet_available(ctx); }

Task spell_installed(const CommandContext& ctx) { co_return not_yet_available(ctx); }

Task spell_catalog(const CommandContext& ctx) { co_return not_yet_available(ctx); }

}  // namespace vusk::commands
