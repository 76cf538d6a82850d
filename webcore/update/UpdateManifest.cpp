/*
 * Parses the signed manifest and orders dotted versions. AcceptManifest checks the Ed25519
 * signature over the raw text first. Only then does ParseUpdateManifest turn the JSON into a
 * TUpdateManifest, refusing missing members, wrong types, file names that leave the folder and
 * malformed digests. Last, the policy checks product, expiry and version order. The first check
 * that fails sets the single reason given back.
 */
#include "UpdateManifest.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Ed25519Signature.h"
#include "Paths.h"

namespace loomhost {

namespace {

// Splits at dots and ignores every other character. Each part is capped at 1,000,000,000, so long
// digit runs cannot overflow. Trailing zero parts are dropped, so "1.2.0" gives {1,2}, and empty
// text gives {0}.
std::vector<long long> VersionParts(std::string_view text) {
  std::vector<long long> parts{0};
  for (char c : text) {
    if (c == '.') parts.push_back(0);
    else if (c >= '0' && c <= '9') parts.back() = std::min(parts.back() * 10 + (c - '0'), 1'000'000'000LL);
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

// Exactly 64 lower-case hexadecimal characters. An upper-case digest is refused, because digests
// are compared elsewhere as plain strings.
bool IsDigest(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const auto x = VersionParts(a), y = VersionParts(b);
  // A missing part reads as 0. For example, "1.10" against "1.9" compares 10 with 9 and gives 1,
  // while "1.0" against "1" gives 0.
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

bool IsVersionText(std::string_view text) {
  // "1..2" passes: only a leading or trailing dot is refused, not an empty middle part.
  if (text.empty() || text.size() > 32 || text.front() == '.' || text.back() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::optional<TUpdateManifest> ParseUpdateManifest(std::string_view text, std::string& error) {
  // With exceptions off, bad JSON parses to a discarded value, which then fails the is_object
  // test.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  // at() and get() throw on a missing member or a wrong type; the catch turns any such exception
  // into `error` and an empty result.
  try {
    if (!json.is_object()) throw std::runtime_error("not a JSON object");
    TUpdateManifest m;
    m.ProductCode = json.at("productCode").get<std::string>();
    m.Version = json.at("version").get<std::string>();
    // An absent minVersion becomes empty, but one that is present and not text still throws.
    m.MinVersion = json.value("minVersion", "");
    m.Expires = json.at("expires").get<std::int64_t>();
    m.Urls = json.at("urls").get<std::vector<std::string>>();
    m.Size = json.at("size").get<std::int64_t>();
    m.Sha256 = json.at("sha256").get<std::string>();
    for (const auto& [path, digest] : json.at("files").items()) {
      // A name that would leave the program folder, or that names the same file in another way.
      if (velmora::ContainedPath(path) != path || path.find('\\') != std::string::npos)
        throw std::runtime_error("the file name \"" + path + "\" leaves the program folder");
      m.Files[path] = digest.get<std::string>();
      if (!IsDigest(m.Files[path])) throw std::runtime_error("the digest of \"" + path + "\" is not SHA-256");
    }
    if (!IsVersionText(m.Version) || (!m.MinVersion.empty() && !IsVersionText(m.MinVersion)))
      throw std::runtime_error("a version is not dotted numbers");
    // Size must be positive: FetchPackage uses it as the download limit and compares the file's
    // size with it.
    if (m.Urls.empty() || m.Size <= 0 || !IsDigest(m.Sha256) || m.Files.empty())
      throw std::runtime_error("the package is not described");
    return m;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::optional<TUpdateManifest> AcceptManifest(std::string_view text, std::string_view signature,
                                              const TManifestPolicy& policy, std::string& refusal) {
  // An empty key refuses everything rather than skipping the check.
  if (policy.PublicKey.empty()) {
    refusal = "no public key is configured";
    return std::nullopt;
  }
  // The signature is verified over the unparsed text, so no field of an unsigned manifest is ever
  // read.
  if (!velmora::VerifyEd25519(policy.PublicKey, text, signature)) {
    refusal = "the signature does not match";
    return std::nullopt;
  }
  std::string error;
  auto manifest = ParseUpdateManifest(text, error);
  if (!manifest) refusal = "the manifest does not read: " + error;
  else if (manifest->ProductCode != policy.ProductCode)
    refusal = "the manifest is for product " + manifest->ProductCode + ", not " + policy.ProductCode;
  else if (manifest->Expires <= static_cast<std::int64_t>(policy.Now))
    refusal = "the manifest of version " + manifest->Version + " has expired";
  else if (policy.SameVersion && CompareVersions(manifest->Version, policy.InstalledVersion) != 0)
    refusal = "the manifest is for version " + manifest->Version + ", not the installed " + policy.InstalledVersion;
  else if (!policy.SameVersion && CompareVersions(manifest->Version, policy.InstalledVersion) <= 0)
    refusal = "version " + manifest->Version + " is not above the installed " + policy.InstalledVersion;
  else if (!policy.SameVersion && !manifest->MinVersion.empty() &&
           CompareVersions(policy.InstalledVersion, manifest->MinVersion) < 0)
    refusal = "version " + manifest->Version + " does not update from " + policy.InstalledVersion;
  else if (!policy.SameVersion && std::find_if(policy.BadVersions.begin(), policy.BadVersions.end(), [&](const auto& v) {
                                    return CompareVersions(v, manifest->Version) == 0;
                                  }) != policy.BadVersions.end())
    refusal = "version " + manifest->Version + " was rolled back before";
  else if (!policy.SameVersion && !policy.NewestVersion.empty() &&
           CompareVersions(manifest->Version, policy.NewestVersion) < 0)
    refusal = "version " + manifest->Version + " is below version " + policy.NewestVersion +
              ", whose signed manifest holds until " + std::to_string(policy.NewestExpires);
  else
    return manifest;
  return std::nullopt;
}

}  // namespace loomhost
