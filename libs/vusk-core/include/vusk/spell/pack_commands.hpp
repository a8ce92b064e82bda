#pragma once
// The pack commands' blocking work: listing, activation, removal, the catalogue and the download pipeline.
// Activation, removal and install only try the pack lock ("Outra operação com pacotes está em andamento.")
// and reload the current workspace's engine once their change is made and the lock released.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/spell/host.hpp"
#include "vusk/spell/packs.hpp"
#include "vusk/spell/runtime.hpp"

namespace vusk::spell {

inline constexpr std::uint64_t kPackDownloadCap = 41'943'040;
inline constexpr std::size_t kPackDownloadChunk = 32'768;
inline constexpr long kPackDownloadTimeoutSeconds = 55;
inline constexpr int kProgressIntervalMs = 80;

struct Catalog {
  std::uint32_t versao = 0;
  std::vector<Pack> pacotes;
};
nlohmann::ordered_json to_json(const Catalog& catalog);

std::expected<InstalledPackages, std::string> installed_packages(const SpellHost& host);
std::expected<void, std::string> set_active_packs(Runtime& runtime, const SpellHost& host, std::vector<std::string> ids);
std::expected<void, std::string> remove_pack(Runtime& runtime, const SpellHost& host, const std::string& id);

// No catalogue source is configured in this program: always "Os downloads estão indisponíveis até
// configurar o catálogo assinado.".
std::expected<Catalog, std::string> fetch_catalog(Runtime& runtime);

// One GET of a pack archive: each piece of the body goes to `on_chunk` as it arrives (a piece refused by it
// ends the transfer with its text); fails with the client's text for a connection, TLS, time-limit or
// status 400-599 failure. Redirects are answers, never followed.
using ChunkSink = std::function<std::expected<void, std::string>(std::string_view chunk)>;
using PackFetch = std::function<std::expected<void, std::string>(const std::string& url, const ChunkSink& on_chunk)>;
// The HTTPS client: 55 s for the whole request, no redirects, proxies from the environment, system roots.
std::expected<void, std::string> fetch_pack_archive(const std::string& url, const ChunkSink& on_chunk);

// The catalogue entry with this id, copied; "Atualize o catálogo antes de baixar o pacote." when none.
std::expected<Pack, std::string> catalog_pack(Runtime& runtime, const std::string& id);
// Download, check against the entry's size and SHA-256, install, then reload.
std::expected<void, std::string> install_catalog_pack(Runtime& runtime, const SpellHost& host, const Pack& pack,
                                                      const PackFetch& fetch = fetch_pack_archive);

}  // namespace vusk::spell
