#pragma once
// The development service's product update feed: releases built from a program folder, packed as
// ZIP, described by a manifest signed with the feed's Ed25519 test key.
//   /update/<product>/manifest.json(.sig)            the newest release
//   /update/<product>/<version>/manifest.json(.sig)  one release
//   /update/<product>/<version>/package.zip          its package (ranges served, for resuming)
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::devserver {

struct TUpdateRelease {
  std::string ProductCode;
  std::string Version;
  std::string MinVersion;
  std::string Folder;  // the program folder the package is made of (Log/, Temp/ and Update/ left out)
  std::map<std::string, std::string> Files;  // files written over or added to the folder's, by path
  std::int64_t Expires = 0;                  // seconds since 1970; 0: thirty days from now
  std::string ServedAs;                      // the product folder of its address; empty: ProductCode
  std::int64_t BytesPerSecond = 0;           // the package served this slowly; 0: at once
};

// Answers nothing for a path it does not serve. `tamper` sees every answer (the path below
// /update/ and the body) and may change it, or refuse it with false (404).
class TUpdateFeed {
public:
  using TTamper = std::function<bool(const std::string& path, std::string& body)>;

  // `privateKey`: raw Ed25519 key; without one nothing is signed (".sig" answers 404).
  void SetKey(std::string privateKey);
  // Packs the folder; the newest version of a product is its latest release.
  void Publish(const TUpdateRelease& release);
  void SetTamper(TTamper tamper);

  struct TAnswer {
    std::string Body;
    std::int64_t BytesPerSecond = 0;
  };
  bool Answer(const std::string& path, TAnswer& answer) const;
  // The Range headers of the requests for packages, oldest first.
  void NoteRange(std::string range);
  std::vector<std::string> Ranges() const;

private:
  struct TServed {
    std::string Manifest, Package;
    std::int64_t BytesPerSecond = 0;
  };
  mutable std::mutex FLock;
  std::string FKey;
  std::map<std::string, std::map<std::string, TServed>> FReleases;  // product folder -> version -> release
  std::map<std::string, std::string> FLatest;
  TTamper FTamper;
  std::vector<std::string> FRanges;
};

}  // namespace velmora::devserver
