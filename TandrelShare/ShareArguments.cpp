/*
 * Turns the command line into share items in two steps: parseShareArguments sorts the arguments
 * into typed byte values, and shareInputItems makes providers or content text from them. The first
 * bad argument ends the parse with the usage text attached. Items read before it stay in the
 * result, so error has to be checked before items are used. Asking for help doesn't stop the
 * parse, so help and error can both be set.
 */
#include "TandrelShare/ShareArguments.h"

#include "TandrelShare/LocalItemProvider.h"

namespace tandrel::share {

namespace {

struct Option {
    QByteArrayView name;
    ShareArgument::Type type;
};

// An entry here gets both spellings, --name value and --name=value; the usage text is kept
// separately in shareUsage.
const Option kOptions[] = {
    {"--text", ShareArgument::Type::TEXT},
    {"--url", ShareArgument::Type::URL},
};

QString usageError(const QString& sentence) {
    return QStringLiteral("tandrel-share: ") + sentence + QStringLiteral("\n\n") + shareUsage();
}

} // namespace

ShareArguments parseShareArguments(const QByteArrayList& arguments) {
    ShareArguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // A lone - is a path, and after -- so is everything else, even --text.
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            if (argument.isEmpty()) {
                parsed.error = usageError(QStringLiteral("boş bir yol paylaşılamaz."));
                return parsed;
            }
            parsed.items.push_back({ShareArgument::Type::PATH, argument});
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            continue;
        }
        bool known = false;
        // The loop goes on after a match. argument still refers to the option itself after ++i, so
        // the value just taken is not compared with the next name.
        for (const Option& option : kOptions) {
            if (argument == option.name) {
                if (i + 1 >= arguments.size()) {
                    parsed.error =
                        usageError(QString::fromLatin1(option.name) + QStringLiteral(" bir değer bekliyor."));
                    return parsed;
                }
                // The next argument is taken whatever it looks like: --text --url shares the text
                // "--url".
                parsed.items.push_back({option.type, arguments[++i]});
                known = true;
            } else if (argument.startsWith(option.name.toByteArray() + '=')) {
                // --text is 6 bytes long, so --text=a=b is cut at 7 and gives a=b; --url= gives an
                // empty value.
                parsed.items.push_back({option.type, argument.mid(option.name.size() + 1)});
                known = true;
            }
        }
        if (!known) {
            parsed.error = usageError(QStringLiteral("bilinmeyen seçenek."));
            return parsed;
        }
    }
    return parsed;
}

QString shareUsage() {
    return QStringLiteral(
        "Kullanım: tandrel-share [--text METİN] [--url ADRES] [--] [YOL...]\n"
        "\n"
        "Dosyaları, klasörleri, metinleri ve bağlantıları Tandrel’a gönderilmek üzere taslak olarak\n"
        "kaydeder. Öğeler komut satırındaki sırayla saklanır; taslak, pencerede \"Taslağı kaydet\"\n"
        "seçilince Tandrel’a geçer.\n"
        "\n"
        "  YOL            paylaşılacak dosya veya klasör; seçeneklerle başlamayan her argüman bir\n"
        "                 yoldur (sembolik bağlantılar, klasör içindekiler de, paylaşılmaz)\n"
        "  --text METİN   metni paylaşır\n"
        "  --url ADRES    bağlantıyı paylaşır; file: adresi dosya olarak paylaşılır\n"
        "  --             sonraki her argümanı yol olarak alır\n"
        "  -h, --help     bu yardımı gösterir\n"
        "\n"
        "Çıkış kodu: 0 taslak kaydedildi, 1 paylaşım iptal edildi, 2 kullanım hatası ya da açılabilecek\n"
        "ekran yok.\n");
}

std::vector<ShareInputItem> shareInputItems(const std::vector<ShareArgument>& items,
                                            const QByteArray& currentDirectory) {
    std::vector<ShareInputItem> inputs;
    for (const ShareArgument& item : items) {
        switch (item.type) {
        case ShareArgument::Type::PATH: {
            // With currentDirectory /home/u, a/b becomes /home/u/a/b. The join is done on bytes,
            // so a name that isn't UTF-8 survives.
            const QByteArray path = item.value.startsWith('/') ? item.value : currentDirectory + '/' + item.value;
            inputs.push_back({{LocalItemProvider::forPath(path)}, std::nullopt});
            break;
        }
        case ShareArgument::Type::URL:
            inputs.push_back({{LocalItemProvider::forUrl(QString::fromUtf8(item.value))}, std::nullopt});
            break;
        case ShareArgument::Type::TEXT:
            inputs.push_back({{}, QString::fromUtf8(item.value)});
            break;
        }
    }
    return inputs;
}

} // namespace tandrel::share
