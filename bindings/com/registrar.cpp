/*
 * Turns the text of a registry script into trees of keys and values, then writes those trees to
 * the registry or deletes them. Tokenize splits the text into tokens, Parser builds a ScriptRoot
 * for each HKCR block by recursive descent, and RegisterKey or UnregisterKey walks the keys from
 * parent to child. The whole script is parsed before the registry is touched, so a script that
 * cannot be read changes nothing. The first registry failure ends the run, and what was done
 * before it stays done.
 */
#include "bindings/com/registrar.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::com {

namespace {

struct ScriptValue {
    std::wstring Name;
    std::wstring Text;
};

struct ScriptKey {
    std::wstring Name;
    bool NoRemove = false;
    bool ForceRemove = false;
    // Stays unset when the script gives the key no text; registering then leaves the key's default
    // value as it is.
    std::optional<std::wstring> DefaultText;
    std::vector<ScriptValue> Values;
    std::vector<ScriptKey> Subkeys;
};

struct ScriptRoot {
    // Borrowed from the caller of RunRegistryScript and not closed here.
    HKEY Key = nullptr;
    std::vector<ScriptKey> Subkeys;
};

// The script's words: braces, '=', names and quoted texts, split at white space.
struct Token {
    std::string Text;
    bool Quoted = false;

    // A quoted token never matches, so 'val' or '{' in quotes can still name a key.
    bool Is(std::string_view word) const { return !Quoted && Text == word; }
};

// A word runs to the next white space, so {val is one word, not a brace and a keyword. A quote
// opens a text only where a token starts. Returns false when a text has no closing quote.
bool Tokenize(std::string_view script, std::vector<Token>& tokens) {
    std::size_t i = 0;
    while (i < script.size()) {
        // isspace is undefined for negative values, which a plain char above 0x7F can have.
        const auto c = static_cast<unsigned char>(script[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '\'') {
            Token token{{}, true};
            for (++i;; ++i) {
                if (i >= script.size()) return false;
                if (script[i] == '\'') {
                    // 'it''s' gives it's: the pair adds one quote, and this step together with the
                    // loop's own moves past both.
                    if (i + 1 < script.size() && script[i + 1] == '\'') {
                        token.Text += '\'';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    token.Text += script[i];
                }
            }
            tokens.push_back(std::move(token));
        } else {
            const std::size_t start = i;
            while (i < script.size() && !std::isspace(static_cast<unsigned char>(script[i]))) ++i;
            tokens.push_back({std::string(script.substr(start, i - start)), false});
        }
    }
    return true;
}

// Reads the tokens from front to back, looking at most one ahead and never going back. It keeps
// only a reference to the tokens and a view of the path, so both must outlive it. After a false
// result the trees may be half filled and are not to be used.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, std::wstring_view modulePath, HKEY classesRoot)
        : tokens_(tokens), modulePath_(modulePath), classesRoot_(classesRoot) {}

    bool Script(std::vector<ScriptRoot>& roots) {
        while (!AtEnd()) {
            ScriptRoot root;
            // The null stands for "no values here": a val directly under HKCR makes Block fail.
            if (!RootKey(Next(), root.Key) || !Block(root.Subkeys, nullptr)) return false;
            roots.push_back(std::move(root));
        }
        return true;
    }

private:
    bool AtEnd() const { return position_ >= tokens_.size(); }
    // Does not test for the end itself; each caller checks AtEnd first.
    const Token& Next() { return tokens_[position_++]; }
    bool Accept(std::string_view word) {
        if (AtEnd() || !tokens_[position_].Is(word)) return false;
        ++position_;
        return true;
    }

    bool RootKey(const Token& token, HKEY& key) const {
        if (!token.Is("HKCR")) return false;
        key = classesRoot_;
        return true;
    }

    // '{' entries '}'; values go to the key that owns the block.
    bool Block(std::vector<ScriptKey>& subkeys, std::vector<ScriptValue>* values) {
        if (!Accept("{")) return false;
        while (!Accept("}")) {
            if (AtEnd()) return false;
            if (Accept("val")) {
                ScriptValue value;
                if (values == nullptr || !Name(value.Name) || !Assignment(value.Text)) return false;
                values->push_back(std::move(value));
            } else {
                ScriptKey key;
                if (!Key(key)) return false;
                subkeys.push_back(std::move(key));
            }
        }
        return true;
    }

    bool Key(ScriptKey& key) {
        // At most one of the flags is set: after NoRemove, a word ForceRemove is taken as the
        // key's name.
        key.NoRemove = Accept("NoRemove");
        key.ForceRemove = !key.NoRemove && Accept("ForceRemove");
        if (!Name(key.Name)) return false;
        // The '=' is only looked at, because Assignment consumes it itself; the same goes for '{'
        // and Block below.
        if (!AtEnd() && tokens_[position_].Is("=")) {
            std::wstring text;
            if (!Assignment(text)) return false;
            key.DefaultText = std::move(text);
        }
        if (!AtEnd() && tokens_[position_].Is("{")) return Block(key.Subkeys, &key.Values);
        return true;
    }

    bool Name(std::wstring& name) {
        if (AtEnd()) return false;
        const Token& token = Next();
        if (!token.Quoted && (token.Text == "{" || token.Text == "}" || token.Text == "=")) return false;
        return Expand(token.Text, name);
    }

    // "= s 'text'": only texts are written by our scripts.
    bool Assignment(std::wstring& text) {
        if (!Accept("=") || !Accept("s") || AtEnd()) return false;
        const Token& token = Next();
        return token.Quoted && Expand(token.Text, text);
    }

    // The text in UTF-16 with %MODULE% replaced and %% read as one '%'.
    bool Expand(const std::string& text, std::wstring& out) const {
        constexpr std::string_view Module = "%MODULE%";
        out.clear();
        // One pass from left to right, and the inserted path is not expanded again. %%MODULE%%
        // gives the plain text %MODULE%: the first pair becomes '%', MODULE is copied, and the
        // last pair becomes '%'.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, Module.size(), Module) == 0) {
                out += modulePath_;
                i += Module.size() - 1;
            } else if (text.compare(i, 2, "%%") == 0) {
                out += L'%';
                ++i;
            } else if (text[i] == '%' || static_cast<unsigned char>(text[i]) >= 0x80) {
                // A single '%' or a byte outside ASCII rejects the whole script; widening byte by
                // byte, as below, is right for ASCII only.
                return false;
            } else {
                out += static_cast<wchar_t>(text[i]);
            }
        }
        return true;
    }

    const std::vector<Token>& tokens_;
    std::wstring_view modulePath_;
    HKEY classesRoot_;
    std::size_t position_ = 0;
};

HRESULT FromStatus(LSTATUS status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Deletes a key with everything below it; a key that is not there is no failure.
HRESULT DeleteTree(HKEY parent, const std::wstring& name) {
    const LSTATUS status = RegDeleteTreeW(parent, name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

HRESULT SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    // REG_SZ data is counted in bytes with its terminator: "abc" takes (3 + 1) * 2 = 8 bytes. A
    // null name sets the key's default value.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return FromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes));
}

// Owns one registry handle and closes it on every way out, which the early returns below rely on.
// Out is meant to be filled once per object, as a second handle would overwrite the first
// unclosed.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The key must exist before its values and subkeys, which are written through its open handle.
// Without ForceRemove an existing key is opened and keeps whatever the script does not name.
HRESULT RegisterKey(HKEY parent, const ScriptKey& key) {
    if (key.ForceRemove) {
        if (const HRESULT hr = DeleteTree(parent, key.Name); FAILED(hr)) return hr;
    }
    OpenKey opened;
    const LSTATUS status =
        RegCreateKeyExW(parent, key.Name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, opened.Out(), nullptr);
    if (status != ERROR_SUCCESS) return FromStatus(status);
    if (key.DefaultText) {
        if (const HRESULT hr = SetText(opened.Get(), nullptr, *key.DefaultText); FAILED(hr)) return hr;
    }
    for (const ScriptValue& value : key.Values) {
        if (const HRESULT hr = SetText(opened.Get(), value.Name.c_str(), value.Text); FAILED(hr)) return hr;
    }
    for (const ScriptKey& subkey : key.Subkeys) {
        if (const HRESULT hr = RegisterKey(opened.Get(), subkey); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Only a NoRemove key is opened and searched; its own values stay. Any other key goes with its
// whole tree, so NoRemove on a subkey protects it only if all the keys above it are NoRemove too.
HRESULT UnregisterKey(HKEY parent, const ScriptKey& key) {
    if (!key.NoRemove) return DeleteTree(parent, key.Name);
    OpenKey opened;
    const LSTATUS status = RegOpenKeyExW(parent, key.Name.c_str(), 0, KEY_READ | KEY_WRITE, opened.Out());
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    if (status != ERROR_SUCCESS) return FromStatus(status);
    for (const ScriptKey& subkey : key.Subkeys) {
        if (const HRESULT hr = UnregisterKey(opened.Get(), subkey); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT RunRegistryScript(std::string_view script, std::wstring_view modulePath, RegistryAction action,
                          HKEY classesRoot) {
    std::vector<Token> tokens;
    std::vector<ScriptRoot> roots;
    // Tokenize must run first, as the parser reads the vector it fills.
    if (!Tokenize(script, tokens) || !Parser(tokens, modulePath, classesRoot).Script(roots)) return E_INVALIDARG;
    for (const ScriptRoot& root : roots) {
        for (const ScriptKey& key : root.Subkeys) {
            const HRESULT hr = action == RegistryAction::Register ? RegisterKey(root.Key, key) : UnregisterKey(root.Key, key);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

}  // namespace kestrova::com
