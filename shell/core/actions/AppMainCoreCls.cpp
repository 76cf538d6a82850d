/*
 * Implements the "appCore" actions. DllFun takes a library path and an export name from the call's
 * control parameters, resolves the export through a process-wide cache of loaded libraries, and
 * calls it with the call's context; the function writes its answer into that context, which DllFun
 * reads back.
 */
#include "AppMainCoreCls.h"

#include <mutex>
#include <vector>

#include "DynamicLibrary.h"

namespace velmora::shell {

using namespace loomhost;

namespace {

using TLibraryFunction = bool (*)(IAppContext* context);

// Libraries called for pages stay loaded.
void* LibraryFunction(const std::string& path, const std::string& name) {
  // The list is allocated and never deleted, so loaded libraries stay even while statics are
  // destroyed.
  static std::mutex lock;
  static auto* libraries = new std::vector<DynamicLibrary>;
  std::lock_guard guard(lock);
  for (const auto& library : *libraries)
    if (library.Path() == path) return library.Symbol(name.c_str());
  // A failed load is not cached and is tried again next time; a loaded library stays even if the
  // export is missing.
  auto library = DynamicLibrary::Load(path);
  if (!library) return nullptr;
  void* entry = library.Symbol(name.c_str());
  libraries->push_back(std::move(library));
  return entry;
}

}  // namespace

std::string TAppMainCoreCls::DllFun(TCallerContext* aContext) {
  if (!aContext) return "";
  IAppContext* context = aContext->iCallerParam;
  IControlParamsInf* params = context->ControlParams();
  // Fewer than two control parameters cannot carry both path and funName.
  if (params->Count() <= 1) return "";
  auto function = reinterpret_cast<TLibraryFunction>(LibraryFunction(params->GetValue("path"), params->GetValue("funName")));
  // A missing export or a false result answers "".
  if (!function || !function(context)) return "";
  return context->JsCallerParams()->RetValue();
}

std::string TAppMainCoreCls::RunTest(TCallerContext* aContext) {
  std::string answer = "RunTest OK参数：";
  if (!aContext) return answer;
  IJsCallerInf* params = aContext->iCallerParam->JsCallerParams();
  for (int i = 0; i < params->ParamCount(); ++i) answer += std::string(params->ParamAsText(i)) + ",";
  return answer;
}

const TCefActionClass& TAppMainCoreCls::Class() {
  static const TCefActionClass info{
      "TAppMainCoreCls",
      "appCore",
      [] { return std::make_unique<TAppMainCoreCls>(); },
      {
          {"DllFun", "DllFun", actASync, "1.0", CallActionMethod<TAppMainCoreCls, &TAppMainCoreCls::DllFun>,
           {}, {"none", "the step of the library route; a page calling it gets ''"}, /*libraryRoute=*/true},
          {"RunTest", "RunTest", actASync, "1.0", CallActionMethod<TAppMainCoreCls, &TAppMainCoreCls::RunTest>,
           {{"values", "any", false, true}}, {"text", "'RunTest OK参数：' and every argument followed by ','"}},
      }};
  return info;
}

}  // namespace velmora::shell
