/*
 * Turns one removal result into a note for the log and the leftovers list: a removal is reported,
 * a refusal or failure is kept with its reason, and an absent path notes nothing.
 */
#include "RemovalNotes.h"

namespace velmora {

void NoteRemoval(const TRemovalNotes& note, RemovalResult result, const std::string& path) {
  switch (result) {
    case RemovalResult::Removed: note({TRemovalNote::Removed, path, ""}); break;
    case RemovalResult::Absent: break;
    case RemovalResult::NotEmpty: note({TRemovalNote::Kept, path, "文件夹不为空"}); break;
    case RemovalResult::LeadsOut: note({TRemovalNote::Refused, path, "路径指向安装目录之外"}); break;
    case RemovalResult::Failed: note({TRemovalNote::Kept, path, "无法删除"}); break;
  }
}

}  // namespace velmora
