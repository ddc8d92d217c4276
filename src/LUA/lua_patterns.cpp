// string.find, string.match, string.gmatch and string.gsub for scripts: Lua 5.1's pattern language and results,
// matched by a matcher of our own that bounds its recursion and counts its steps against the run's instruction
// budget. The library's own matcher recurses once per pattern item without a limit (a long pattern overflows the
// C stack) and can backtrack for hours inside one call, where the count hook never runs.
//
// Errors leave through luaL_error (a long jump): nothing here owns a C++ object with a destructor.
#include "LUA/lua_runtime.h"

#include <cctype>
#include <cstring>
#include <lua.hpp>

namespace {

constexpr char kEscape = '%';
// A find pattern holding none of these characters has no magic in it and takes the plain byte
// search instead of the matcher.
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr int kMaxCaptures = 32; // LUA_MAXCAPTURES
// Both marks are negative, so they cannot be mistaken for the length of a closed capture, which is
// zero or more.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
// Nested matches one search may hold; the later Lua releases use the same bound.
constexpr int kMaxMatchDepth = 200;
// Matching steps counted before they are charged to the budget.
constexpr int kStepsPerCharge = 1024;

// The state of one library call, set up by StartMatch and passed through the whole recursion. Only
// the first level entries of capture hold meaning; the text pointers aim into a Lua string that
// must stay reachable on the stack or in an upvalue while the match runs.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    lua_State* L;
    int level;
    int depth;
    int steps;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// Charges in batches so that the budget is not touched on each step: the 1024th step charges 1024
// and starts counting again. The charge may raise the stop error, which leaves the match at once
// by a long jump.
void Step(MatchState* ms)
{
    if (++ms->steps >= kStepsPerCharge) {
        ms->steps = 0;
        ChargeScriptWork(ms->L, kStepsPerCharge);
    }
}

// Turns the digit of a back reference into an index: '1' gives 0, while '0' gives -1 and is
// refused. A capture that is still open is refused too, as in "(a%1)", because it has no length
// yet.
int CheckCapture(MatchState* ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// Searches from the newest capture down, so a ')' closes the innermost open one. In "((a)b)" the
// first ')' closes index 1 and the second finds that one closed and takes index 0.
int CaptureToClose(MatchState* ms)
{
    for (int level = ms->level - 1; level >= 0; --level)
        if (ms->capture[level].len == kCapUnfinished)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just after one single-character item, which is where a repetition suffix would
// stand: for "%d+" it points at '+', for "[a-z]*" at '*'.
const char* ClassEnd(MatchState* ms, const char* p)
{
    switch (*p++) {
    case kEscape:
        if (*p == '\0')
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            ++p;
        // The body runs before ']' is tested, so a ']' directly after '[' or '[^' is a member of
        // the set: "[]a]" holds ']' and 'a'.
        do { // look for the closing ']'
            if (*p == '\0')
                luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && *p != '\0')
                ++p; // an escape such as "%]"
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

// An upper-case letter inverts its class: 'D' with the character '7' finds a digit and so returns
// false. Anything that is not a class letter stands for itself, which is how "%." matches a dot.
// Callers pass c as an unsigned char value, as the ctype functions require.
bool MatchClass(int c, int cl)
{
    bool res;
    switch (std::tolower(cl)) {
    case 'a':
        res = std::isalpha(c);
        break;
    case 'c':
        res = std::iscntrl(c);
        break;
    case 'd':
        res = std::isdigit(c);
        break;
    case 'l':
        res = std::islower(c);
        break;
    case 'p':
        res = std::ispunct(c);
        break;
    case 's':
        res = std::isspace(c);
        break;
    case 'u':
        res = std::isupper(c);
        break;
    case 'w':
        res = std::isalnum(c);
        break;
    case 'x':
        res = std::isxdigit(c);
        break;
    case 'z':
        res = c == 0;
        break;
    default:
        return cl == c;
    }
    return std::isupper(cl) ? !res : res;
}

// p points at the '[' of the set, ec at its ']'.
bool MatchBracketClass(int c, const char* p, const char* ec)
{
    // The answer to give on a hit: true for a plain set, false after '^'. Running through the set
    // without a hit returns the opposite.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        ++p;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            ++p;
            if (MatchClass(c, static_cast<unsigned char>(*p)))
                return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // A range needs a character after its '-' inside the set. In "[a-]" the bound p + 2 <
            // ec fails, so 'a' and '-' are two ordinary members.
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p))
                return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// Tests one character against one item, leaving out any suffix. ep must come from ClassEnd for the
// same p, since ep - 1 is taken as the closing ']' of a set.
bool SingleMatch(int c, const char* p, const char* ep)
{
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
    case '[':
        return MatchBracketClass(c, p, ep - 1);
    default:
        return static_cast<unsigned char>(*p) == c;
    }
}

// Declared ahead because the helpers below call back into it to match the rest of the pattern; a
// null result tells them to try another way.
const char* Match(MatchState* ms, const char* s, const char* p);

// Here p points at the two delimiters, past the "%b". For "()" on "(a(b)c)d" the count goes 1, 2,
// 1, 0 and the result points at 'd'.
const char* MatchBalance(MatchState* ms, const char* s, const char* p)
{
    if (*p == '\0' || *(p + 1) == '\0')
        luaL_error(ms->L, "unbalanced pattern");
    if (*s != *p)
        return nullptr;
    const char b = *p, e = *(p + 1);
    int open = 1;
    while (++s < ms->srcEnd) {
        // The closing character is tested first, so with two equal delimiters the next occurrence
        // ends the match instead of nesting.
        if (*s == e) {
            if (--open == 0)
                return s + 1;
        } else if (*s == b) {
            ++open;
        }
    }
    return nullptr;
}

// Counts how many characters the item can take, then gives them back one at a time until the rest
// after the suffix matches. For "a*ab" on "aaab" it takes three, fails on "ab", gives one back and
// succeeds.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && SingleMatch(static_cast<unsigned char>(s[i]), p, ep))
        ++i;
    // Tries the longest repetition first, then shorter ones.
    for (; i >= 0; --i) {
        Step(ms);
        if (const char* res = Match(ms, s + i, ep + 1))
            return res;
    }
    return nullptr;
}

// Tries the rest of the pattern first and takes one more character only when that fails: "a-b" on
// "aab" succeeds after taking two.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    for (;;) {
        Step(ms);
        if (const char* res = Match(ms, s, ep + 1))
            return res;
        if (s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep))
            ++s;
        else
            return nullptr;
    }
}

// The entry is recorded before the rest is matched, because the closing ')' and back references
// met further on look it up. On failure the level drops again, so the caller can try another way
// with the captures it had.
const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what)
{
    const int level = ms->level;
    if (level >= kMaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = Match(ms, s, p);
    if (!res)
        --ms->level; // undo the capture
    return res;
}

// On failure the capture is opened again so that a shorter repetition can close it anew. With
// "(a*)a" on "aa" it closes at length 2, the last 'a' fails, and the retry closes it at length 1.
const char* EndCapture(MatchState* ms, const char* s, const char* p)
{
    const int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = Match(ms, s, p);
    if (!res)
        ms->capture[l].len = kCapUnfinished;
    return res;
}

// Compares the subject with the text captured earlier, byte by byte. The -2 of a position capture
// becomes a huge size_t here, so the length test fails and memcmp is not reached.
const char* MatchCapture(MatchState* ms, const char* s, int l)
{
    l = CheckCapture(ms, l);
    const size_t len = size_t(ms->capture[l].len);
    if (size_t(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// The matcher proper, with the library's semantics: the pattern ends at its first zero byte; the subject is a
// Lua string, so reading one byte past its end finds a zero.
const char* MatchItems(MatchState* ms, const char* s, const char* p)
{
    // Plain characters and items without a suffix move s and p forward in this loop; captures and
    // repetitions recurse through Match. A long literal pattern therefore uses just one level of
    // depth.
    for (;;) {
        Step(ms);
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                return StartCapture(ms, s, p + 2, kCapPosition);
            return StartCapture(ms, s, p + 1, kCapUnfinished);
        case ')':
            return EndCapture(ms, s, p + 1);
        case '\0':
            return s; // the end of the pattern: a match
        // Only a '$' at the very end of the pattern is an anchor; elsewhere it falls through to
        // the single-character code and matches a dollar sign.
        case '$':
            if (*(p + 1) == '\0')
                return s == ms->srcEnd ? s : nullptr;
            break;
        case kEscape:
            if (*(p + 1) == 'b') {
                s = MatchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                // Skips the four characters of "%bxy".
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f') {
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = ClassEnd(ms, p);
                // A frontier matches between a character outside the set and one inside it, and
                // consumes nothing. The start of the subject counts as a zero byte before it, and
                // the end reads the string's own zero, so "%f[%a]" can match at the first letter
                // and "%f[%A]" after the last.
                const char previous = s == ms->srcInit ? '\0' : *(s - 1);
                if (MatchBracketClass(static_cast<unsigned char>(previous), p, ep - 1)
                    || !MatchBracketClass(static_cast<unsigned char>(*s), p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(*(p + 1)))) {
                s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;
        default:
            break;
        }
        // A single-character item, perhaps with a repetition suffix.
        const char* ep = ClassEnd(ms, p);
        // Tested against srcEnd and not against a zero byte, since a Lua string may contain zeros.
        // At the end of the subject m is false, but '?', '*' and '-' can still match nothing.
        const bool m = s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep);
        switch (*ep) {
        case '?':
            if (m) {
                // Tries with the character taken first; if the rest then fails, the loop goes on
                // as if the item were absent, without another level of recursion.
                if (const char* res = Match(ms, s + 1, ep + 1))
                    return res;
            }
            p = ep + 1;
            continue;
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            // The first character is required and already tested, so the expansion starts after it
            // and may add none.
            return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            ++s;
            p = ep;
            continue;
        }
    }
}

// Each nested call costs C stack, so the 201st level raises an error. That long jump abandons the
// whole state, which is why depth is lowered only on the normal return.
const char* Match(MatchState* ms, const char* s, const char* p)
{
    if (++ms->depth > kMaxMatchDepth)
        luaL_error(ms->L, "pattern too complex");
    const char* res = MatchItems(ms, s, p);
    --ms->depth;
    return res;
}

// Index 0 with no captures in the pattern stands for the whole match, so "%1" in a replacement
// works there too. A position capture is pushed as a number counted from 1.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    if (i >= ms->level) {
        if (i != 0)
            luaL_error(ms->L, "invalid capture index");
        lua_pushlstring(ms->L, s, size_t(e - s)); // the whole match
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished)
        luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e)
{
    // Without captures the whole match is pushed, unless s is null: find passes null because it
    // has already pushed the two positions.
    const int levels = ms->level == 0 && s ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; ++i)
        PushOneCapture(ms, i, s, e);
    return levels;
}

void StartMatch(MatchState* ms, lua_State* L, const char* s, size_t length)
{
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + length;
    ms->level = 0;
    ms->depth = 0;
    ms->steps = 0;
}

// Negative positions count from the end: with length 5, -2 becomes 4, and -9 lies before the start
// and becomes 0. The result still counts from 1.
ptrdiff_t RelativePosition(ptrdiff_t pos, size_t length)
{
    if (pos < 0)
        pos += ptrdiff_t(length) + 1;
    return pos >= 0 ? pos : 0;
}

const char* FindPlain(const char* s1, size_t l1, const char* s2, size_t l2)
{
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return nullptr;
    // The last place where s2 still fits: with lengths 5 and 2 it is s1 + 3. memchr jumps to the
    // next equal first byte and memcmp checks the rest; both go by length, so zero bytes in the
    // texts do no harm.
    for (const char* end = s1 + (l1 - l2); s1 <= end; ++s1) {
        s1 = static_cast<const char*>(std::memchr(s1, *s2, size_t(end - s1) + 1));
        if (!s1)
            return nullptr;
        if (std::memcmp(s1 + 1, s2 + 1, l2 - 1) == 0)
            return s1;
    }
    return nullptr;
}

// Shared body of find and match: find returns the start, the end and any captures, match returns
// only the captures or the whole match, and both return nil when nothing fits.
int FindAux(lua_State* L, bool find)
{
    size_t l1 = 0, l2 = 0;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
    if (init < 0)
        init = 0;
    else if (size_t(init) > l1)
        init = ptrdiff_t(l1);
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        // The plain search is cheap per byte, so it is charged one unit per 64 bytes ahead of the
        // search: 6400 bytes cost 100.
        ChargeScriptWork(L, int64_t((l1 - size_t(init)) / 64));
        if (const char* s2 = FindPlain(s + init, l1 - size_t(init), p, l2)) {
            // Positions count from 1 and the end is inclusive: "bc" in "abc" gives 2 and 3.
            lua_pushinteger(L, s2 - s + 1);
            lua_pushinteger(L, s2 - s + ptrdiff_t(l2));
            return 2;
        }
    } else {
        MatchState ms;
        const bool anchor = *p == '^';
        if (anchor)
            ++p;
        const char* s1 = s + init;
        StartMatch(&ms, L, s, l1);
        // The bound is checked after the attempt, so the position at the very end is tried as
        // well: "$" on "abc" gives 4 and 3. An anchored pattern gets a single attempt.
        do {
            ms.level = 0;
            ms.depth = 0;
            if (const char* res = Match(&ms, s1, p)) {
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, res - s);
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, res);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L)
{
    return FindAux(L, true);
}

int MatchFirst(lua_State* L)
{
    return FindAux(L, false);
}

// The iterator keeps its state in three upvalues: the subject, the pattern and the offset to
// search from next. Returning no values ends a generic for loop.
int GmatchNext(lua_State* L)
{
    MatchState ms;
    size_t ls = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    StartMatch(&ms, L, s, ls);
    for (const char* src = s + lua_tointeger(L, lua_upvalueindex(3)); src <= ms.srcEnd; ++src) {
        ms.level = 0;
        ms.depth = 0;
        if (const char* e = Match(&ms, src, p)) {
            lua_Integer next = e - s;
            // Without this step an empty match would be found again at the same offset forever.
            // "x*" on "ab" matches at 0, 1 and 2, then the stored 3 lies past the end and the loop
            // stops.
            if (e == src)
                ++next; // an empty match: go on one further
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    return 0;
}

int Gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments so that exactly the subject, the pattern and the offset 0 become the
    // closure's upvalues. The checks above have already turned number arguments into strings in
    // place.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchNext, 3);
    return 1;
}

// Expands a replacement text: "%0" is the whole match, "%1" to "%9" a capture, and another escaped
// character stands for itself, so "%%" gives one percent sign.
void AddText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    size_t l = 0;
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (size_t i = 0; i < l; ++i) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        ++i; // skip the escape
        if (!std::isdigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, size_t(e - s));
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b); // the capture's text
        }
    }
}

// Puts one replacement into the buffer. A function gets the captures as arguments, a table is
// looked up by the first capture or by the whole match when there are none, and a string or number
// goes through AddText.
void AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        AddText(ms, b, s, e);
        return;
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = PushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        break;
    }
    if (!lua_toboolean(L, -1)) { // nil or false: keep the matched text
        lua_pop(L, 1);
        lua_pushlstring(L, s, size_t(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    // Pops the value into the buffer. luaL_Buffer may keep pieces on the Lua stack, so each path
    // must leave just this one value above them.
    luaL_addvalue(b);
}

int Gsub(lua_State* L)
{
    size_t srcl = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checkstring(L, 2);
    const int tr = lua_type(L, 3);
    // The default limit is one more than the length, because an empty match can occur before each
    // character and once at the end: an empty pattern on "abc" is replaced 4 times.
    const int maxS = luaL_optint(L, 4, int(srcl) + 1);
    const bool anchor = *p == '^';
    if (anchor)
        ++p;
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
        "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    StartMatch(&ms, L, src, srcl);
    int n = 0;
    while (n < maxS) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, src, p);
        if (e) {
            ++n;
            AddValue(&ms, &b, src, e);
        }
        // After a non-empty match the scan goes on behind it. After an empty match or none, one
        // character is copied and skipped, which keeps the loop moving; at the end of the subject
        // it stops. Replacing "" by "-" in "abc" gives "-a-b-c-".
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor)
            break;
    }
    // Copies what was not scanned, such as the text left after an anchored attempt or once maxS
    // replacements are made.
    luaL_addlstring(&b, src, size_t(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

} // namespace

void InstallBoundedPatterns(lua_State* L)
{
    lua_getglobal(L, "string");
    // The string library has to be opened in the state before this call; without its table nothing
    // is installed.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    static const luaL_Reg kFunctions[] = {
        { "find", Find },
        { "match", MatchFirst },
        { "gmatch", Gmatch },
        { "gfind", Gmatch }, // the old name, where the library still has it
        { "gsub", Gsub },
    };
    for (const luaL_Reg& f : kFunctions) {
        lua_getfield(L, -1, f.name);
        // Only names the library already has are replaced, so "gfind" does not appear in a state
        // that lacks it.
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present)
            continue;
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
    lua_pop(L, 1);
}
