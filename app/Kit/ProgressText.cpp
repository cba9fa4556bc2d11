/*
 * Builds the counts line from a walk's counters, reading the byte count once so that the value
 * tested is also the value shown.
 */
#include "ProgressText.h"

#include "Bulk.h"
#include "Format.h"
#include "TextFormat.h"

namespace quillmar::app {

QString walkCountsText(const WalkProgress* progress) {
    if (!progress) return {};
    QString text = groupedNumber(progress->files()) + QStringLiteral(" files read");
    if (const uint64_t hashed = progress->bytes(); hashed > 0)
        text += QStringLiteral(" \u00b7 ") + display(Format::bytes(hashed)) + QStringLiteral(" hashed");
    return text;
}

}  // namespace quillmar::app
