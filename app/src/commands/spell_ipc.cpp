// Command bodies: spell checking (the pattern is in command_bodies.hpp).
#include "commands/command_bodies.hpp"
#include "commands/spell_host.hpp"
#include "vusk/spell/active_languages.hpp"
#include "vusk/spell/checks.hpp"
#include "vusk/spell/pack_commands.hpp"
#include "vusk/spell/personal.hpp"

namespace vusk::commands {

namespace {

// Each body names its blocking work before awaiting it: GCC 12 destroys a capturing lambda written inside
// the co_await expression twice.

// The blocking task's own failure, then the work's error, else the value as JSON (null for none).
template <class T, class ToJson>
Answer spell_answer(std::expected<std::expected<T, std::string>, std::string> outcome, ToJson to_json_value) {
  if (!outcome) return error_answer(std::move(outcome.error()));
  if (!*outcome) return error_answer(std::move(outcome->error()));
  if constexpr (std::is_void_v<T>) return null_answer();
  else return json_answer(to_json_value(std::move(**outcome)));
}

auto as_is = [](auto value) { return nlohmann::json(std::move(value)); };

void on_blocking_pool(std::function<void()> job) {
  asio::post(CommandRuntime::shared().blocking_pool(), std::move(job));
}

}  // namespace

Answer spell_status(const CommandContext& ctx) {
  auto status = spell::spell_status(ctx.spell_runtime());
  if (!status) return error_answer(status.error());
  return json_answer(spell::to_json(*status));
}

Task spell_check_words(const CommandContext& ctx, Strings words) {
  if (auto size = spell::check_batch_size(words); !size) co_return error_answer(size.error());
  auto record = spell::current_spell_record(ctx.spell_runtime());
  if (!record) co_return error_answer(record.error());
  // A batch is checked in parts, some of them on other threads of the blocking pool.
  auto work = [record = *record, words = std::move(words)] {
    return spell::misspelt_words(record.get(), words, on_blocking_pool);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return spell_answer(std::move(outcome), as_is);
}

Task spell_suggest(const CommandContext& ctx, std::string word, std::optional<std::uint64_t> limit) {
  auto record = spell::current_spell_record(ctx.spell_runtime());
  if (!record) co_return error_answer(record.error());
  // The search for near words runs in parts, some of them on other threads of the blocking pool.
  auto work = [record = *record, word = std::move(word), limit = spell::suggestion_limit(limit)] {
    return spell::suggestions(record.get(), word, limit, on_blocking_pool);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return spell_answer(std::move(outcome), as_is);
}

Task spell_add_personal(const CommandContext& ctx, std::string word) {
  auto record = spell::current_spell_record(ctx.spell_runtime());
  if (!record) co_return error_answer(record.error());
  if (!*record) co_return error_answer("Nenhum workspace aberto.");
  auto work = [record = *record, lock = ctx.spell_runtime().personal_lock, word = std::move(word)] {
    return spell::add_personal_word(*record, *lock, word);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return spell_answer(std::move(outcome), as_is);
}

Task spell_set_active(const CommandContext& ctx, Strings ids) {
  // Refused before any work, even while another pack operation runs.
  if (auto valid = spell::parse_active_languages(ids); !valid) co_return error_answer(valid.error());
  auto work = [runtime = &ctx.spell_runtime(), host = spell_host(ctx.handle()), ids = std::move(ids)] {
    return spell::set_active_packs(*runtime, host, ids);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return spell_answer(std::move(outcome), as_is);
}

Task spell_install(const CommandContext& ctx, std::string id) {
  auto pack = spell::catalog_pack(ctx.spell_runtime(), id);
  if (!pack) co_return error_answer(pack.error());
  auto work = [runtime = &ctx.spell_runtime(), host = spell_host(ctx.handle()), pack = std::move(*pack)] {
    return spell::install_catalog_pack(*runtime, host, pack);
  };
  auto outcome = co_await run_network(std::move(work));
  co_return spell_answer(std::move(outcome), as_is);
}

Task spell_remove(const CommandContext& ctx, std::string id) {
  auto work = [runtime = &ctx.spell_runtime(), host = spell_host(ctx.handle()), id = std::move(id)] {
    return spell::remove_pack(*runtime, host, id);
  };
  auto outcome = co_await run_blocking(std::move(work));
  co_return spell_answer(std::move(outcome), as_is);
}

Task spell_installed(const CommandContext& ctx) {
  auto work = [host = spell_host(ctx.handle())] { return spell::installed_packages(host); };
  auto outcome = co_await run_blocking(std::move(work));
  co_return spell_answer(std::move(outcome), [](const spell::InstalledPackages& p) { return spell::to_json(p); });
}

Task spell_catalog(const CommandContext& ctx) {
  auto work = [runtime = &ctx.spell_runtime()] { return spell::fetch_catalog(*runtime); };
  auto outcome = co_await run_network(std::move(work));
  co_return spell_answer(std::move(outcome), [](const spell::Catalog& c) { return spell::to_json(c); });
}

}  // namespace vusk::commands
