/*
 * Binds ISfjrService to a shared TSoapCaller. BindSfjrService sets the caller's endpoint and
 * time-out from the settings and returns a binding whose doService makes one "doService" call with
 * a single "bizXml" part in the service namespace.
 */
#include "sfjrServicewsdl.h"

namespace velmora::taxclient {

namespace {

class TSfjrServiceBinding : public ISfjrService {
public:
  TSfjrServiceBinding(std::shared_ptr<TSoapCaller> rio, std::string ns)
      : rio_(std::move(rio)), ns_(std::move(ns)) {}

  std::string doService(const std::string& bizXml) override {
    return rio_->Invoke(ns_, "doService", {{"bizXml", bizXml}});
  }

private:
  std::shared_ptr<TSoapCaller> rio_;
  std::string ns_;
};

}  // namespace

std::shared_ptr<ISfjrService> BindSfjrService(const TLedgerSettings& settings,
                                              std::shared_ptr<TSoapCaller> rio) {
  // Writes to the caller it is given, so these settings hold for every user of that caller.
  rio->URL = settings.Endpoint;
  rio->TimeOut = settings.TimeOut;
  return std::make_shared<TSfjrServiceBinding>(std::move(rio), settings.ServiceNamespace);
}

}  // namespace velmora::taxclient
