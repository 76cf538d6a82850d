/*
 * Reaches the account service through the bound record's cell accessor, throwing EShellError when
 * no record is bound or the cell is empty, and converts wide texts to UTF-8.
 */
#include "VLAccountRef.h"

#include "ShellValues.h"
#include "Text.h"
#include "VLAccountLoader.h"

namespace velmora::shell {

vlaccount::IVLAccountService& VLAccountService() {
  const vlaccount::TVLAccountEntry* record = VLAccountEntry();
  if (!record) throw EShellError("VLAccount未加载");
  vlaccount::IVLAccountService** service = (*record->AccountCell)(record);
  if (!service || !*service) throw EShellError("VLAccount未初始化");
  return **service;
}

std::string VLText(const char16_t* text) { return text ? Utf16ToUtf8(text) : ""; }

}  // namespace velmora::shell
