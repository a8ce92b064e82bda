/*
 * Carries out the dictionary pack commands: listing the installed packs with the active languages,
 * changing the active set, removing a pack, and downloading and installing a pack described in the
 * catalog. Changing the active set, removing a pack and installing one each take
 * `runtime.pack_lock` without waiting. They do their work inside an inner block and call
 * `reload_after_pack_change` only after that block, and so after the lock, has been released. A
 * download streams through a sink that enforces a size cap and sends throttled progress events.
 * The received bytes must then match the catalog's size and SHA-256 before they are installed.
 */
#include "vusk/spell/pack_commands.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "vusk/sha256.hpp"
#include "vusk/spell/active_languages.hpp"
#include "vusk/spell/pack_install.hpp"
#include "vusk/url.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {
namespace {

namespace fs = std::filesystem;

// Returned whenever `try_lock` fails, so a second pack operation fails at once instead of waiting.
const std::string kPackBusy = "Outra operação com pacotes está em andamento.";

std::string os_text(int err) { return io_error_from_errno(err).description; }

// Only ASCII letters are folded, which is enough to compare hex digests, e.g. "AB12" equals
// "ab12".
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

struct CurlCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Carries the sink into the curl callback and keeps its error text, since curl itself reports only
// a generic write error.
struct Transfer {
  const ChunkSink* sink;
  std::string refusal;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto done = (*t->sink)(std::string_view(data, size * count));
  if (!done) {
    t->refusal = done.error();
    return 0;  // makes curl stop with a write error
  }
  return size * count;
}

}  // namespace

// Uses an ordered object, so "versao" always comes before "pacotes".
nlohmann::ordered_json to_json(const Catalog& c) {
  nlohmann::ordered_json packs = nlohmann::ordered_json::array();
  for (const auto& p : c.pacotes) packs.push_back(to_json(p));
  return {{"versao", c.versao}, {"pacotes", std::move(packs)}};
}

std::expected<InstalledPackages, std::string> installed_packages(const SpellHost& host) {
  auto store = dictionaries_dir(host);
  if (!store) return std::unexpected(store.error());
  auto packages = list_installed_packs(*store);
  if (!packages) return std::unexpected(packages.error());
  auto active = read_active_languages(host);
  if (!active) return std::unexpected(active.error());
  return InstalledPackages{std::move(*packages), std::move(*active)};
}

// The ids are validated before the lock is taken. Every id must belong to an installed pack,
// otherwise nothing is written.
std::expected<void, std::string> set_active_packs(Runtime& runtime, const SpellHost& host,
                                                  std::vector<std::string> ids) {
  auto valid = parse_active_languages(std::move(ids));
  if (!valid) return std::unexpected(valid.error());
  {
    auto hold = runtime.pack_lock->try_lock();
    if (!hold) return std::unexpected(kPackBusy);
    auto store = dictionaries_dir(host);
    if (!store) return std::unexpected(store.error());
    auto packages = list_installed_packs(*store);
    if (!packages) return std::unexpected(packages.error());
    for (const auto& id : *valid) {
      bool installed = std::any_of(packages->begin(), packages->end(), [&](const auto& p) { return p.id == id; });
      if (!installed) return std::unexpected(std::string("Instale o dicionário antes de ativá-lo."));
    }
    if (auto written = write_active_languages(host, *valid); !written) return written;
  }
  return reload_after_pack_change(runtime, host);
}

// The pack directory is first renamed into a fresh temporary directory inside the store and only
// then deleted. Renaming within the store takes the pack out in one step rather than leaving a
// half-deleted directory.
std::expected<void, std::string> remove_pack(Runtime& runtime, const SpellHost& host, const std::string& id) {
  {
    auto hold = runtime.pack_lock->try_lock();
    if (!hold) return std::unexpected(kPackBusy);
    auto store = dictionaries_dir(host);
    if (!store) return std::unexpected(store.error());
    // Checked before the id is joined to the store path.
    if (!is_valid_pack_id(id)) return std::unexpected(std::string("Identificador de pacote inválido."));
    auto exists = pack_dir_exists(*store / id);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) {
      auto temp = make_pack_temp_dir(*store);
      if (!temp) return std::unexpected(temp.error());
      std::error_code ec;
      if (::rename((*store / id).c_str(), (*temp / "removido").c_str()) != 0) {
        // Taken before `remove_all`, which could change `errno`.
        std::string failure = os_text(errno);
        fs::remove_all(*temp, ec);
        return std::unexpected(failure);
      }
      fs::remove_all(*temp, ec);  // the pack is already gone from the store; leftovers are harmless
    }
    // Runs even when the pack directory was absent, so a stale id still leaves the active list.
    // `std::erase` drops every copy of the id.
    auto active = read_active_languages(host);
    if (!active) return std::unexpected(active.error());
    std::erase(*active, id);
    if (auto written = write_active_languages(host, *active); !written) return written;
  }
  return reload_after_pack_change(runtime, host);
}

std::expected<Catalog, std::string> fetch_catalog(Runtime&) {
  return std::unexpected(std::string("Os downloads estão indisponíveis até configurar o catálogo assinado."));
}

// Looks the id up in the cached catalog and returns the first match, passing on any failure to
// access the cache.
std::expected<Pack, std::string> catalog_pack(Runtime& runtime, const std::string& id) {
  auto catalog = runtime.catalog.lock();
  if (!catalog) return std::unexpected(catalog.error());
  for (const auto& p : **catalog)
    if (p.id == id) return p;
  return std::unexpected(std::string("Atualize o catálogo antes de baixar o pacote."));
}

// Only HTTPS is allowed and redirects are not followed. No signals are used, so the timeout works
// from worker threads. Each body chunk is pushed to `on_chunk` as it arrives.
std::expected<void, std::string> fetch_pack_archive(const std::string& url, const ChunkSink& on_chunk) {
  std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("failed to initialise the HTTP client"));
  Transfer transfer{&on_chunk, {}};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kPackDownloadTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kPackDownloadChunk));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  CURLcode rc = curl_easy_perform(c);
  // Checked before `rc`, because a refused chunk surfaces as a curl write error while the sink's
  // message says more.
  if (!transfer.refusal.empty()) return std::unexpected(transfer.refusal);
  if (rc != CURLE_OK) return std::unexpected(std::string(*error ? error : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The body has been read by then; a failing status still fails the download.
  if (status >= 400 && status <= 599)
    return std::unexpected("HTTP status " + std::to_string(status) + " for url (" + url + ")");
  return {};
}

// The URL must be HTTPS with a non-empty host and no username or password. The whole body is
// collected in memory through the sink. When the catalog size `tamanho` is 0 the size check is
// skipped, but the SHA-256 is always compared.
std::expected<void, std::string> install_catalog_pack(Runtime& runtime, const SpellHost& host, const Pack& pack,
                                                      const PackFetch& fetch) {
  {
    auto hold = runtime.pack_lock->try_lock();
    if (!hold) return std::unexpected(kPackBusy);
    auto store = dictionaries_dir(host);
    if (!store) return std::unexpected(store.error());
    auto url = parse_url(pack.url);
    if (!url) return std::unexpected(std::string("URL inválida: ") + pack.url);
    if (url->scheme != "https" || !url->host || url->host->empty() || !url->username.empty() ||
        !url->password.empty())
      return std::unexpected(std::string("Use HTTPS no catálogo e nos pacotes, sem credenciais na URL."));

    std::string body;
    std::optional<std::chrono::steady_clock::time_point> last_progress;
    auto sink = [&](std::string_view chunk) -> std::expected<void, std::string> {
      body.append(chunk);
      // Checked after appending, so the body can exceed the cap by at most one chunk before the
      // download is refused.
      if (body.size() > kPackDownloadCap) return std::unexpected(std::string("Download excede o limite do pacote."));
      auto now = std::chrono::steady_clock::now();
      // The first chunk always emits progress. After that, an event goes out only when at least
      // `kProgressIntervalMs` has passed since the last one.
      if (!last_progress || now - *last_progress >= std::chrono::milliseconds(kProgressIntervalMs)) {
        if (host.emit)
          host.emit("spell-progress", nlohmann::ordered_json{{"id", pack.id}, {"downloaded", body.size()}});
        last_progress = now;
      }
      return {};
    };
    if (auto fetched = fetch(url->href(), sink); !fetched) return fetched;
    if ((pack.tamanho != 0 && body.size() != pack.tamanho) || !equal_ignoring_ascii_case(sha256_hex(body), pack.sha256))
      return std::unexpected(std::string("Pacote recusado: tamanho ou SHA-256 diferente do catálogo."));
    // Installs from a byte view over `body`, which stays alive until this call returns.
    auto installed = install_pack_zip(
        *store, pack, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    if (!installed) return installed;
  }
  return reload_after_pack_change(runtime, host);
}

}  // namespace vusk::spell
