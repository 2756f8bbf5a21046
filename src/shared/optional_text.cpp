#include "shared/optional_text.h"

namespace orbanix {

OptionalText::Box* OptionalText::emptyBox() noexcept {
    static Box* const box = new Box{QAtomicInt(1), QStringLiteral("")};
    return box;
}

OptionalText::Box* OptionalText::make(QString text) {
    // A null text keeps its own block, so a present null reads back exactly as it was given.
    if (text.isEmpty() && !text.isNull()) return emptyBox();
    return new Box{QAtomicInt(1), std::move(text)};
}

const QString& OptionalText::value() const {
    if (!box_) throw std::bad_optional_access();
    return box_->text;
}

} // namespace orbanix
