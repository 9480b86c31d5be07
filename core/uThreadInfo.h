#pragma once
// The record of one job of a worker pool: its key, its arguments and its completion callback.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TManagedThread;

// Completion callback of a job; runs on the UI thread with the finished worker as sender.
using TJobDoneEvent = std::function<void(TManagedThread *sender)>;

class TThreadInfo {
public:
    const QString &id() const { return FId; }
    void setId(const QString &value) { FId = value; }
    const QString &Param() const { return FParam; }
    void setParam(const QString &value) { FParam = value; }
    const QString &Param2() const { return FParam2; }
    void setParam2(const QString &value) { FParam2 = value; }
    int IntegerParam() const { return FIntegerParam; }
    void setIntegerParam(int value) { FIntegerParam = value; }
    // An empty list stands for "no list".
    const QStringList &ParamList() const { return FParamList; }
    void setParamList(const QStringList &value) { FParamList = value; }
    // The worker once started; valid while the job runs.
    TManagedThread *Thread() const { return FThread; }
    void setThread(TManagedThread *value) { FThread = value; }
    bool terminated() const { return FTerminated; }
    void setTerminated(bool value) { FTerminated = value; }
    const TJobDoneEvent &OnDone() const { return FOnDone; }
    void setOnDone(TJobDoneEvent value) { FOnDone = std::move(value); }
    bool isDisconnected() const { return FIsDisconnected; }
    void setIsDisconnected(bool value) { FIsDisconnected = value; }
    int counter() const { return FCounter; }
    void setCounter(int value) { FCounter = value; }

private:
    QString FId;
    QString FParam;
    QString FParam2;
    int FIntegerParam = 0;
    QStringList FParamList;
    TManagedThread *FThread = nullptr;
    bool FTerminated = false;
    TJobDoneEvent FOnDone;
    bool FIsDisconnected = false;
    int FCounter = 0;
};

using IThreadInfo = std::shared_ptr<TThreadInfo>;
