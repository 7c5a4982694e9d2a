#pragma once
// For tests that drive windows: answering a modal window the code under test
// opens and waits on.
#include <QApplication>
#include <QTimer>
#include <functional>

namespace quill::test {

// Runs `act` on the modal window of type T as soon as it is up.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act]() {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

}  // namespace quill::test
