#ifndef TESSEL_PLATFORM_QT_TESTS_QTTESTSUPPORT_H
#define TESSEL_PLATFORM_QT_TESTS_QTTESTSUPPORT_H

// The Qt test programs share one QCoreApplication (made on first use and
// kept for the whole run) and a bounded way of running its event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <functional>

namespace tessel {

inline QCoreApplication & TestApp()
{
   static int argc = 1;
   static char arg0[] = "tessel_qt_test";
   static char * argv[] = {arg0, nullptr};
   static QCoreApplication * app = new QCoreApplication(argc, argv);
   return *app;
}

// True when the caller is the application's (GUI) thread.
inline bool IsGuiThread() {return QThread::currentThread() == TestApp().thread();}

// Runs the event loop until (done) returns true or (limitMs) have passed;
// returns the last answer of (done). Looks at (done) after every 20 ms of
// waiting at most.
inline bool SpinUntil(const std::function<bool()> & done, int limitMs = 10000)
{
   (void) TestApp();
   QElapsedTimer timer;
   timer.start();
   while (!done())
   {
      if (timer.elapsed() >= limitMs) return false;
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
   }
   return true;
}

// Runs the event loop until nothing is left to do right now.
inline void ProcessPendingEvents()
{
   (void) TestApp();
   QCoreApplication::processEvents();
}

} // namespace tessel

#endif
