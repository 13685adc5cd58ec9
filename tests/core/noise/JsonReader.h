/*
 * Parses a small subset of JSON into a tree of values by recursive descent. One position moves
 * forward through the text: a look at the next character decides between string, array and object,
 * and nested values recurse with a growing depth. Malformed or unsupported input ends in an
 * exception, not in a partial result.
 */
#pragma once

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::testing {

// Just enough JSON for the published vector files: objects, arrays and strings without escapes
// beyond \" and \\. Anything else is refused, so a changed file fails loudly.
struct JsonValue {
    // The kind of value is not recorded. A value fills at most one of these three members, so an
    // empty string, array and object look alike.
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue, std::less<>> fields;

    const JsonValue& at(std::string_view key) const {
        const auto it = fields.find(key);
        if (it == fields.end()) {
            throw std::out_of_range("missing JSON field");
        }
        return it->second;
    }
    bool has(std::string_view key) const { return fields.find(key) != fields.end(); }
};

class JsonReader {
public:
    static JsonValue parse(std::string_view text) {
        JsonReader reader(text);
        auto value = reader.value(0);
        reader.skipSpace();
        if (reader.pos_ != text.size()) {
            throw std::invalid_argument("trailing JSON text");
        }
        return value;
    }

private:
    // The outermost value has depth 0 and depth 16 is still accepted, so recursion stops at 17
    // levels.
    static constexpr int kMaxDepth = 16;

    explicit JsonReader(std::string_view text) : text_(text) {}

    void skipSpace() {
        // The cast is needed because std::isspace is undefined for negative values, which a plain
        // char can hold.
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }

    // Skips white space and returns the next character without consuming it; callers advance the
    // position themselves.
    char next() {
        skipSpace();
        if (pos_ >= text_.size()) {
            throw std::invalid_argument("unexpected end of JSON");
        }
        return text_[pos_];
    }

    void expect(char c) {
        if (next() != c) {
            throw std::invalid_argument("unexpected JSON character");
        }
        ++pos_;
    }

    std::string string() {
        expect('"');
        std::string out;
        // Reads the text directly instead of through next(), which would drop spaces inside the
        // string.
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\') {
                if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\')) {
                    throw std::invalid_argument("unsupported JSON escape");
                }
                c = text_[pos_++];
            }
            out.push_back(c);
        }
        expect('"');
        return out;
    }

    JsonValue value(int depth) {
        if (depth > kMaxDepth) {
            throw std::invalid_argument("JSON nested too deeply");
        }
        JsonValue result;
        switch (next()) {
        case '"':
            result.text = string();
            return result;
        case '[':
            ++pos_;
            if (next() == ']') {
                ++pos_;
                return result;
            }
            // The increment in the loop condition consumes the comma and is never zero, so the
            // loop goes on. After a trailing comma, value() meets the closing bracket and throws.
            do {
                result.items.push_back(value(depth + 1));
            } while (next() == ',' && ++pos_);
            expect(']');
            return result;
        case '{':
            ++pos_;
            if (next() == '}') {
                ++pos_;
                return result;
            }
            do {
                auto key = string();
                expect(':');
                // If a key occurs twice, emplace keeps the first value.
                result.fields.emplace(std::move(key), value(depth + 1));
            } while (next() == ',' && ++pos_);
            expect('}');
            return result;
        default:
            throw std::invalid_argument("unsupported JSON value");
        }
    }

    // Only a view, so the text must outlive the reader; the parsed values hold their own copies.
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace tandrel::testing
