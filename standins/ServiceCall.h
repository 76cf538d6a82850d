#pragma once
// One signed request to a service of ServiceProtocol.h.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::standins {

struct TServiceAnswer {
  bool Ok = false;
  nlohmann::json Data;    // the answer's "data" when Ok
  std::string ErrorCode;  // the service's code, or "-1" when no answer came
  std::string ErrorText;
};

struct TServiceApp {
  std::string AppId;
  std::string AppKey;
  std::uint32_t TimeOutMs = 15000;
};

// POSTs the body to the URL with the application's signature (and the token when not empty).
TServiceAnswer PostSigned(const std::string& url, const TServiceApp& app,
                          const nlohmann::json& body, const std::string& token = "");

}  // namespace velmora::standins
