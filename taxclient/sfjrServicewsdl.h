#pragma once
// The tax service's interface and its binding to a SOAP caller.
#include "LedgerSettings.h"
#include "SoapCaller.h"

#include <memory>
#include <string>

namespace velmora::taxclient {

class ISfjrService {
public:
  virtual ~ISfjrService() = default;
  // Sends one package and returns the service's answer text. Throws ESOAPError.
  virtual std::string doService(const std::string& bizXml) = 0;
};

// Binds the service at the configured endpoint in the configured service namespace (document
// style, UTF-8, empty SOAP action, the configured time-out) through the caller `rio`.
std::shared_ptr<ISfjrService> BindSfjrService(const TLedgerSettings& settings,
                                              std::shared_ptr<TSoapCaller> rio);

}  // namespace velmora::taxclient
