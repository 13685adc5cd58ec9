/*
 * Builds share drafts on disk, inside a temporary home, for tests that need some to read.
 * prepare() creates the item files and fills the description in memory, Draft::write() saves it as
 * "draft.json", and commit() does both. A test that wants an unusual description calls prepare(),
 * changes entries with setEntry() and then writes. A draft's directory can also hold a "transfer"
 * file, which writeBinding() and binding() write and read as plain text.
 */
#pragma once

#include "desktop/services/BuildSettings.h"
#include "support/TemporaryHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tandrel::ios::testing {

// Drafts as the share extension commits them: items under "items/<entry id>/<name>" and a
// compact "draft.json" with sorted keys.
class ShareDraftFixture {
public:
    struct Item {
        std::string name;
        std::string kind;
    };

    // A draft being built: its directory and the description still to be written.
    struct Draft {
        std::string id;
        std::filesystem::path dir;
        QJsonObject json;
        std::vector<std::string> entryIds;

        // Returns a copy; changes to it reach the draft only through setEntry().
        QJsonObject entry(int index) const { return json["entries"].toArray()[index].toObject(); }
        void setEntry(int index, const QJsonObject& entry) {
            // Qt's JSON types are values, so the array is copied out, changed and stored back.
            QJsonArray entries = json["entries"].toArray();
            entries[index] = entry;
            json["entries"] = entries;
        }
        std::filesystem::path item(int index) const { return dir / entry(index)["path"].toString().toStdString(); }
        void write() const {
            std::ofstream(dir / "draft.json", std::ios::binary | std::ios::trunc)
                << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
        }
    };

    ShareDraftFixture() : root(home.root() / "group" / "ShareDrafts") { std::filesystem::create_directories(root); }

    static std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

    // Lays the items out and fills the description, without writing it.
    Draft prepare(const std::vector<Item>& items, std::string id = newId()) {
        Draft draft{id, root / id, {}, {}};
        QJsonArray entries;
        for (const Item& item : items) {
            // Each item gets a directory of its own, so two items with the same name do not
            // overwrite each other.
            const std::string entryId = newId();
            const std::string path = "items/" + entryId + "/" + item.name;
            std::filesystem::create_directories(draft.dir / "items" / entryId);
            if (item.kind == "folder") {
                // A folder item gets a subfolder, so it is not empty. Other kinds become a file:
                // "a.txt" holds "content of a.txt".
                std::filesystem::create_directories(draft.dir / path / "inner");
            } else {
                std::ofstream(draft.dir / path) << "content of " << item.name;
            }
            entries.append(QJsonObject{{"id", QString::fromStdString(entryId)},
                                       {"kind", QString::fromStdString(item.kind)},
                                       {"name", QString::fromStdString(item.name)},
                                       {"path", QString::fromStdString(path)}});
            draft.entryIds.push_back(entryId);
        }
        draft.json = QJsonObject{
            {"entries", entries},
            {"id", QString::fromStdString(id)},
            {"owner", QString::fromUtf8(shareBundleIdentifier().data(), qsizetype(shareBundleIdentifier().size()))},
            {"version", 1}};
        return draft;
    }

    Draft commit(const std::vector<Item>& items, std::string id = newId()) {
        Draft draft = prepare(items, std::move(id));
        draft.write();
        return draft;
    }

    void writeBinding(const Draft& draft, const std::string& text) const {
        std::ofstream(draft.dir / "transfer", std::ios::binary | std::ios::trunc) << text;
    }

    // Returns nullopt when the file cannot be opened, and an empty string when it exists but is
    // empty.
    std::optional<std::string> binding(const Draft& draft) const {
        std::ifstream in(draft.dir / "transfer", std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Must stay above root, whose initial value is built from it.
    tandrel::testing::TemporaryHome home;
    std::filesystem::path root;
};

} // namespace tandrel::ios::testing
