#include "TandrelShare/ShareArguments.h"

#include "TandrelShare/LocalItemProvider.h"

#include <QDir>

namespace tandrel::share {

namespace {

struct Option {
    QLatin1String name;
    ShareArgument::Type type;
};

const Option kOptions[] = {
    {QLatin1String("--text"), ShareArgument::Type::TEXT},
    {QLatin1String("--url"), ShareArgument::Type::URL},
};

QString usageError(const QString& sentence) {
    return QStringLiteral("tandrel-share: ") + sentence + QStringLiteral("\n\n") + shareUsage();
}

} // namespace

ShareArguments parseShareArguments(const QStringList& arguments) {
    ShareArguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (argument.isEmpty()) {
                parsed.error = usageError(QStringLiteral("boş bir yol paylaşılamaz."));
                return parsed;
            }
            parsed.items.push_back({ShareArgument::Type::PATH, argument});
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            parsed.help = true;
            continue;
        }
        bool known = false;
        for (const Option& option : kOptions) {
            if (argument == option.name) {
                if (i + 1 >= arguments.size()) {
                    parsed.error = usageError(QString(option.name) + QStringLiteral(" bir değer bekliyor."));
                    return parsed;
                }
                parsed.items.push_back({option.type, arguments[++i]});
                known = true;
            } else if (argument.startsWith(QString(option.name) + QLatin1Char('='))) {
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
    return QStringLiteral("Kullanım: tandrel-share [--text METİN] [--url ADRES] [--] [YOL...]\n"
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
                          "Çıkış kodu: 0 taslak kaydedildi, 1 paylaşım iptal edildi, 2 kullanım hatası.\n");
}

std::vector<ShareInputItem> shareInputItems(const std::vector<ShareArgument>& items, const QString& currentDirectory) {
    const QDir directory(currentDirectory);
    std::vector<ShareInputItem> inputs;
    for (const ShareArgument& item : items) {
        switch (item.type) {
        case ShareArgument::Type::PATH:
            inputs.push_back({{LocalItemProvider::forPath(directory.absoluteFilePath(item.value))}, std::nullopt});
            break;
        case ShareArgument::Type::URL:
            inputs.push_back({{LocalItemProvider::forUrl(item.value)}, std::nullopt});
            break;
        case ShareArgument::Type::TEXT:
            inputs.push_back({{}, item.value});
            break;
        }
    }
    return inputs;
}

} // namespace tandrel::share
