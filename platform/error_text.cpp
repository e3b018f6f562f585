/*
 * Turns an errno value into message text through a single switch, with strerror_r answering for
 * values that have no case.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace kestrel {

std::string ErrorText(int error) {
    switch (error) {
        case ENOSPC:
            return "ディスクの空き容量が足りません";
        case EDQUOT:
            return "ディスクの使用量の上限を超えます";
        case EFBIG:
            return "ファイルが大きすぎます";
        case EROFS:
            return "読み取り専用のファイルシステムです";
        // Both permission failures share one text, so the message alone cannot tell them apart.
        case EACCES:
        case EPERM:
            return "アクセスが拒否されました";
        case ENOENT:
            return "ファイルまたはフォルダが見つかりません";
        case EXDEV:
            return "別のファイルシステムです";
        case ENAMETOOLONG:
            return "名前が長すぎます";
        case EIO:
            return "入出力エラーが発生しました";
        default: {
            // Local, so concurrent calls share nothing; the returned std::string copies the text
            // before this goes out of scope.
            char buffer[256];
            // The GNU form: the text may be a static string rather than the buffer.
            return strerror_r(error, buffer, sizeof buffer);
        }
    }
}

}  // namespace kestrel
