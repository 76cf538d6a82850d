#pragma once
// Serves the calling thread's window-message queue from its Qt event loop: messages sent or
// posted to the thread's windows run while Qt runs, modal loops included.
#include <QObject>

class QSocketNotifier;

namespace velmora {

class QtMessagePump : public QObject {
public:
  // Made on the thread whose queue it serves (the thread that runs the Qt loop).
  explicit QtMessagePump(QObject* parent = nullptr);

private:
  QSocketNotifier* notifier_;
};

}  // namespace velmora
