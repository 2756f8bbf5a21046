#pragma once

// A text a record may lack (a movie's plot, a channel's guide id), in the space of one pointer.
//
// Catalogs hold hundreds of thousands of records, and most providers leave these fields out of their
// lists or send them empty: as `std::optional<QString>` (32 bytes each) the eight of a movie took 256 of
// its 400 bytes, nearly all of them unused. A present text lives in a small shared block that copies
// share, so copying a record stays as cheap as before; every empty text shares one block that is never
// freed. It reads like `std::optional<QString>` and converts to and from it.

#include <QAtomicInt>
#include <QString>

#include <optional>
#include <utility>

namespace orbanix {

class OptionalText {
public:
    OptionalText() noexcept = default;
    OptionalText(std::nullopt_t) noexcept {}
    OptionalText(QString text)
        : box_(make(std::move(text))) {}
    OptionalText(const std::optional<QString>& text)
        : box_(text ? make(*text) : nullptr) {}
    OptionalText(std::optional<QString>&& text)
        : box_(text ? make(std::move(*text)) : nullptr) {}

    OptionalText(const OptionalText& other) noexcept
        : box_(other.box_) {
        retain(box_);
    }
    OptionalText(OptionalText&& other) noexcept
        : box_(std::exchange(other.box_, nullptr)) {}
    OptionalText& operator=(const OptionalText& other) noexcept {
        retain(other.box_);
        release(std::exchange(box_, other.box_));
        return *this;
    }
    OptionalText& operator=(OptionalText&& other) noexcept {
        if (this != &other) release(std::exchange(box_, std::exchange(other.box_, nullptr)));
        return *this;
    }
    OptionalText& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    ~OptionalText() { release(box_); }

    bool has_value() const noexcept { return box_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // Like std::optional: only for a present text.
    const QString& operator*() const noexcept { return box_->text; }
    const QString* operator->() const noexcept { return &box_->text; }
    // Throws std::bad_optional_access when there is no text.
    const QString& value() const;
    QString value_or(const QString& fallback) const { return box_ ? box_->text : fallback; }
    void reset() noexcept { release(std::exchange(box_, nullptr)); }

    operator std::optional<QString>() const {
        return box_ ? std::optional<QString>(box_->text) : std::nullopt;
    }

    // Absent equals absent; present texts compare by content.
    friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
        if (a.box_ == b.box_) return true;
        return a.box_ && b.box_ && a.box_->text == b.box_->text;
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.box_; }
    friend bool operator==(const OptionalText& a, const QString& b) noexcept {
        return a.box_ && a.box_->text == b;
    }
    friend bool operator==(const OptionalText& a, QStringView b) noexcept {
        return a.box_ && a.box_->text == b;
    }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b) noexcept {
        return b ? a == *b : !a.box_;
    }

private:
    struct Box {
        QAtomicInt ref;
        QString text;
    };
    // The block every empty text shares; made on first use and never freed.
    static Box* emptyBox() noexcept;

    static Box* make(QString text);
    static void retain(Box* box) noexcept {
        if (box && box != emptyBox()) box->ref.ref();
    }
    static void release(Box* box) noexcept {
        if (box && box != emptyBox() && !box->ref.deref()) delete box;
    }

    Box* box_ = nullptr;
};

} // namespace orbanix
