#pragma once
// The program's exception base: an English message plus a class name for the log. It sits at
// the bottom of the layers so that every library, the tag readers included, can raise it.

#include <QString>
#include <stdexcept>

class EQvError : public std::runtime_error {
public:
    explicit EQvError(const QString &message) : std::runtime_error(message.toStdString()) {}
    ~EQvError() override = default;

    // The name the log writes for this kind of error; subclasses give their own.
    virtual QString className() const { return QStringLiteral("Exception"); }

    QString message() const { return QString::fromUtf8(what()); }
};
