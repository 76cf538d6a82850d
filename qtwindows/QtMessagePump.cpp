#include "QtMessagePump.h"

#include <QSocketNotifier>

#include "WindowMessages.h"

namespace velmora {

QtMessagePump::QtMessagePump(QObject* parent)
    : QObject(parent),
      notifier_(new QSocketNotifier(MessageQueueDescriptor(), QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, [] { ProcessMessages(); });
  // Messages queued before the loop started wait on no new signal.
  ProcessMessages();
}

}  // namespace velmora
