#include "FileOutcome.h"

QString FileOutcome::Message() const {
    return FileName.isEmpty() ? Reason : FileName + QStringLiteral(": ") + Reason;
}
