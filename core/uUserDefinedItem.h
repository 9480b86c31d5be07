#pragma once
// One user-defined button: a web address, a "tag:" command or a command line with
// placeholders such as "$artist" and "$title", with its caption, icon and shortcut.

#include <QString>

#include <cstdint>
#include <memory>

class QObject;

// 16-bit keyboard shortcut code; 0 is none.
using TShortCut = std::uint16_t;

class IUserDefinedItem {
public:
    virtual ~IUserDefinedItem() = default;
    virtual void setCaption(const QString &value) = 0;
    virtual void setIcon(const QString &value) = 0;
    virtual void setImageindex(int value) = 0;
    virtual void setUrl(const QString &value) = 0;
    // The main window's button for this item; not owned.
    virtual void setButton(QObject *value) = 0;
    virtual void setShortcut(TShortCut value) = 0;
    virtual TShortCut shortcut() const = 0;
    virtual QObject *button() const = 0;
    virtual QString caption() const = 0;
    virtual QString icon() const = 0;
    virtual int imageindex() const = 0;
    virtual QString url() const = 0;
};

using IUserDefinedItemPtr = std::shared_ptr<IUserDefinedItem>;

class TUserDefinedItem : public IUserDefinedItem {
public:
    TUserDefinedItem(const QString &url, const QString &caption, const QString &icon, TShortCut shortcut);
    static IUserDefinedItemPtr create(const QString &url, const QString &caption, const QString &icon,
                                      TShortCut shortcut);

    void setCaption(const QString &value) override { caption_ = value; }
    void setIcon(const QString &value) override { icon_ = value; }
    void setImageindex(int value) override { imageindex_ = value; }
    void setUrl(const QString &value) override { url_ = value; }
    void setButton(QObject *value) override { button_ = value; }
    void setShortcut(TShortCut value) override { shortcut_ = value; }
    TShortCut shortcut() const override { return shortcut_; }
    QObject *button() const override { return button_; }
    QString caption() const override { return caption_; }
    QString icon() const override { return icon_; }
    int imageindex() const override { return imageindex_; }
    QString url() const override { return url_; }

private:
    QString url_;
    QString caption_;
    QString icon_;
    int imageindex_ = 0;
    QObject *button_ = nullptr;
    TShortCut shortcut_ = 0;
};
