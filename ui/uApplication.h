#pragma once
// The program's application object: an exception that escapes an event handler reaches the
// installed handler instead of ending the process.

#include <QApplication>

#include <exception>
#include <functional>

class TQvApplication : public QApplication {
    Q_OBJECT
public:
    // Receives the escaped exception (a std::exception, or a stand-in for anything else).
    using TExceptionHandler = std::function<void(QObject *receiver, const std::exception &e)>;

    TQvApplication(int &argc, char **argv);

    void setExceptionHandler(TExceptionHandler handler) { FHandler = std::move(handler); }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    TExceptionHandler FHandler;
};
