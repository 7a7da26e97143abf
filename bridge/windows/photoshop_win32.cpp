/*
 * Implements the bridge's Windows host interfaces with Win32 and COM calls, turning system
 * failures into empty values, false, null or exceptions. Text is UTF-8 on the bridge side and
 * UTF-16 at the API, so strings pass through _wide and _utf8 on the way in and out. For
 * automation, ComAutomation::initialise comes first on the calling thread, attach then wraps a
 * running Photoshop in a ComPhotoshopApp, and its methods all go through invoke. Calls rejected
 * meanwhile reach BusyMessageFilter, which shares its retry policy with retry_busy_calls_until.
 * Application objects must be destroyed before uninitialise, which must run on the thread that
 * initialised.
 */
#include "bridge/windows/photoshop_win32.h"

#ifndef _WIN32_WINNT
// Has to be set before windows.h, which uses it to decide which API declarations are visible.
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <thread>

#include "bridge/bridge_internal.h"
#include "bridge/photoshop_launch.h"

namespace bc {

namespace {

HWND _hwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }

HKEY _root_key(RegistryRoot root) {
    return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// On 64-bit Windows the flag selects one of the two registry views whatever the bitness of this
// process. The default view adds no flag, so the process sees the view of its own bitness.
REGSAM _view_flag(RegistryView view) {
    switch (view) {
    case RegistryView::view_64:
        return KEY_WOW64_64KEY;
    case RegistryView::view_32:
        return KEY_WOW64_32KEY;
    case RegistryView::default_view:
        break;
    }
    return 0;
}

// Owns one registry key handle for a scope. A failed open leaves the handle null instead of
// throwing, so callers test get() before use; a missing key and a denied one look the same.
class OpenKey {
public:
    OpenKey(RegistryRoot root, RegistryView view, const std::string& path, REGSAM access) {
        if (RegOpenKeyExW(_root_key(root), _wide(path).c_str(), 0, access | _view_flag(view), &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_) RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A system error text for an HRESULT, with its code.
std::string _hresult_text(HRESULT result) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as
    // %1 alone, as no arguments are supplied for them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    // System messages end in a full stop and a line break. Trimming them lets the code follow in
    // the same sentence: E_ACCESSDENIED gives "Access is denied (0x80070005)".
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return text.empty() ? std::string("error ") + code : _utf8(text) + " (" + code + ")";
}

// A VARIANT argument that is cleared however the call ends.
class VariantArg {
public:
    VariantArg() { VariantInit(&value_); }
    // Delegating to the default constructor completes the object first, so the destructor still
    // runs if the body throws.
    explicit VariantArg(const std::string& text) : VariantArg() {
        const std::wstring wide = _wide(text);
        value_.vt = VT_BSTR;
        // The explicit length keeps embedded null characters. The BSTR belongs to the VARIANT from
        // here on and VariantClear frees it.
        value_.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (!value_.bstrVal) throw std::runtime_error("out of memory for a script argument");
    }
    // Automation's true is VARIANT_TRUE, which is -1, not 1. Pass text as std::string: a bare
    // string literal would convert to bool and pick this overload.
    explicit VariantArg(bool flag) : VariantArg() {
        value_.vt = VT_BOOL;
        value_.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
    }
    ~VariantArg() { VariantClear(&value_); }
    VariantArg(const VariantArg&) = delete;
    VariantArg& operator=(const VariantArg&) = delete;
    VARIANT* get() { return &value_; }

private:
    VARIANT value_;
};

// The message filter: answers Photoshop's calls into this thread as handled,
// and asks the retry policy what to do with a call Photoshop turned away.
class BusyMessageFilter : public IMessageFilter {
public:
    BusyMessageFilter(const BusyRetryPolicy& policy, const Clock& clock) : policy_(policy), clock_(clock) {}
    virtual ~BusyMessageFilter() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
            *object = static_cast<IMessageFilter*>(this);
            // The caller receives its own reference, as COM requires of a successful
            // QueryInterface.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The filter belongs to its ComAutomation, which outlives the
    // registration; the count is kept for COM's sake only.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references_)); }

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    // COM calls this when Photoshop rejects an outgoing call. Returning -1 gives up, and the
    // pending call then fails; 0 to 99 retries at once; 100 or more waits that many milliseconds
    // first. The policy is told whether the rejection was "retry later" or a flat refusal.
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD reject_type) override {
        const int delay = policy_.retry_delay_ms(clock_.now(), reject_type == SERVERCALL_RETRYLATER);
        return delay < 0 ? static_cast<DWORD>(-1) : static_cast<DWORD>(delay);
    }
    // Keeps waiting for the reply when a window message arrives during a call, instead of
    // cancelling the call.
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

private:
    const BusyRetryPolicy& policy_;
    const Clock& clock_;
    // Reaching zero deletes nothing; the filter is a plain member of ComAutomation::Filter.
    LONG references_ = 1;
};

// Drives Photoshop by member name through IDispatch, so no type library is needed. It takes over
// the reference it is given without an AddRef and releases it once, which is why copying is
// disabled.
class ComPhotoshopApp : public PhotoshopApp {
public:
    explicit ComPhotoshopApp(IDispatch* dispatch) : dispatch_(dispatch) {}
    ~ComPhotoshopApp() override {
        if (dispatch_) dispatch_->Release();
    }
    ComPhotoshopApp(const ComPhotoshopApp&) = delete;
    ComPhotoshopApp& operator=(const ComPhotoshopApp&) = delete;

    void set_visible(bool visible) override {
        VariantArg value(visible);
        invoke(L"Visible", DISPATCH_PROPERTYPUT, value.get());
    }
    void bring_to_front() override { invoke(L"BringToFront", DISPATCH_METHOD, nullptr); }
    void do_javascript_file(const std::string& path) override {
        VariantArg argument(path);
        invoke(L"DoJavaScriptFile", DISPATCH_METHOD, argument.get());
    }
    void do_javascript(const std::string& script) override {
        VariantArg argument(script);
        invoke(L"DoJavaScript", DISPATCH_METHOD, argument.get());
    }

private:
    // Calls a member by name with at most one argument; throws with
    // Photoshop's own description when it has one. An exception raised by
    // the member itself (DISP_E_EXCEPTION: the script ran and failed) is a
    // std::runtime_error; every other failure means the call never got
    // through and is CallRefused.
    void invoke(const wchar_t* member, WORD kind, VARIANT* argument) {
        const std::string name = _utf8(member);
        LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
        DISPID id = DISPID_UNKNOWN;
        // Nothing has been run in Photoshop at this point, so any failure here counts as a refused
        // call.
        HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(result)) throw CallRefused("Photoshop has no " + name + ": " + _hresult_text(result));

        DISPID named_put = DISPID_PROPERTYPUT;
        DISPPARAMS params{};
        params.rgvarg = argument;
        params.cArgs = argument ? 1 : 0;
        // A property put must pass its new value as an argument named DISPID_PROPERTYPUT; a method
        // call has only positional arguments.
        if (kind == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named_put;
            params.cNamedArgs = 1;
        }
        VARIANT returned;
        VariantInit(&returned);
        EXCEPINFO exception{};
        UINT bad_argument = 0;
        result = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                                   kind == DISPATCH_PROPERTYPUT ? nullptr : &returned, &exception, &bad_argument);
        // No caller uses the result, but it may hold a string or an object reference that has to
        // be released.
        VariantClear(&returned);
        if (SUCCEEDED(result)) return;

        std::string text;
        if (result == DISP_E_EXCEPTION) {
            // A server may postpone filling in the error details until asked, so this must run
            // before the description is read.
            if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
            if (exception.bstrDescription)
                text = _utf8(std::wstring(exception.bstrDescription, SysStringLen(exception.bstrDescription)));
        }
        // The caller of Invoke owns these three strings. They are freed only after the description
        // has been copied into text.
        if (exception.bstrSource) SysFreeString(exception.bstrSource);
        if (exception.bstrDescription) SysFreeString(exception.bstrDescription);
        if (exception.bstrHelpFile) SysFreeString(exception.bstrHelpFile);
        // Without a description the text comes from the code: the server's own scode if it set
        // one, since DISP_E_EXCEPTION itself says only that something was raised.
        if (text.empty())
            text = _hresult_text(result == DISP_E_EXCEPTION && exception.scode ? exception.scode : result);
        if (result != DISP_E_EXCEPTION) throw CallRefused(name + " failed: " + text);
        throw std::runtime_error(name + " failed: " + text);
    }

    IDispatch* dispatch_ = nullptr;
};

BOOL CALLBACK _collect_window(HWND window, LPARAM into) {
    reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
    return TRUE;
}

}  // namespace

// The first call measures and the second converts. Lengths are explicit, so embedded nulls survive
// and no terminator is counted: the two bytes of "é" become one wide character. Empty input
// returns early because the API treats a zero length as an error.
std::wstring _wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The reverse of _wide, with the same measure-then-convert steps; here "é" grows from one unit to
// two bytes.
std::string _utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                            nullptr);
    return narrow;
}

// ---- Registry --------------------------------------------------------------

std::optional<std::vector<std::string>> Win32Registry::subkey_names(RegistryRoot root, RegistryView view,
                                                                    const std::string& key) const {
    // An empty optional means the key could not be opened or queried; a key without subkeys gives
    // an empty list.
    const OpenKey open(root, view, key, KEY_READ);
    if (!open.get()) return std::nullopt;
    DWORD count = 0, longest = 0;
    if (RegQueryInfoKeyW(open.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    // The reported length leaves out the terminator, hence the extra one. The floor of 255, the
    // longest key name the registry allows, leaves room for a subkey added after the query.
    std::vector<wchar_t> buffer(std::max<DWORD>(longest, 255) + 1);
    std::vector<std::string> names;
    names.reserve(count);
    for (DWORD index = 0;; ++index) {
        // The call overwrites length with the size of the name, so it is reset to the full
        // capacity on each pass.
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG status =
            RegEnumKeyExW(open.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) {
            // Bounds the loop if errors never turn into ERROR_NO_MORE_ITEMS: with a count of 10, a
            // failure at index 1034 is still skipped and one at 1035 ends it.
            if (index > count + 1024) break;  // a key that changes under us
            continue;                         // a name that cannot be read is skipped
        }
        names.push_back(_utf8(std::wstring(buffer.data(), length)));
    }
    return names;
}

std::optional<std::string> Win32Registry::default_value(RegistryRoot root, RegistryView view,
                                                        const std::string& key) const {
    const OpenKey open(root, view, key, KEY_QUERY_VALUE);
    if (!open.get()) return std::nullopt;
    DWORD type = 0, size = 0;
    // The null value name selects the key's default value. This call fetches only its type and its
    // size in bytes.
    if (RegQueryValueExW(open.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // Two spare characters, of which only one is offered to the read, so the last stays null: 10
    // bytes give a buffer of 7 characters and a limit of 12 bytes. A value that has since outgrown
    // the limit fails the read and gives an empty optional.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    DWORD filled = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(open.get(), nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &filled) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Stored text need not end in a null character.
    std::wstring value(buffer.data(), wcsnlen(buffer.data(), filled / sizeof(wchar_t)));
    if (type == REG_EXPAND_SZ) {
        // The size returned includes the terminator, which the resize below cuts off. If expansion
        // fails, the value is returned with its %NAME% parts unexpanded.
        const DWORD needed = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
        if (needed) {
            std::wstring expanded(needed, L'\0');
            if (ExpandEnvironmentStringsW(value.c_str(), expanded.data(), needed)) {
                expanded.resize(wcsnlen(expanded.c_str(), expanded.size()));
                value = expanded;
            }
        }
    }
    return _utf8(value);
}

// ---- Windows and processes ---------------------------------------------------

std::string _process_exe(std::uint32_t process_id) {
    // The limited right is also granted for many processes that refuse full query access, such as
    // elevated ones.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return {};
    wchar_t buffer[1024];
    DWORD length = 1024;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &length);
    CloseHandle(process);
    return ok ? _utf8(std::wstring(buffer, length)) : std::string();
}

bool _reveal_window(WindowHandle window, bool foreground) {
    const HWND handle = _hwnd(window);
    // SW_SHOW alone would leave a minimised window minimised, so it is restored first.
    if (IsIconic(handle)) ShowWindowAsync(handle, SW_RESTORE);
    ShowWindowAsync(handle, SW_SHOW);
    UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS;
    if (!foreground) flags |= SWP_NOACTIVATE;
    // HWND_NOTOPMOST places the window above the other ordinary windows, and with SWP_NOACTIVATE
    // the keyboard focus stays where it is.
    SetWindowPos(handle, foreground ? HWND_TOP : HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    if (foreground) {
        AllowSetForegroundWindow(ASFW_ANY);
        SetForegroundWindow(handle);
    }
    // The requests above are only queued, so this reports the state at this instant and can still
    // be false for a window about to appear.
    return IsWindowVisible(handle) != FALSE;
}

bool _window_responds(WindowHandle window) {
    DWORD_PTR answer = 0;
    // Success is judged by the return value, not by answer, because a handled WM_NULL normally
    // answers 0. SMTO_ABORTIFHUNG returns early if the system already considers the window's
    // thread hung.
    return SendMessageTimeoutW(_hwnd(window), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, PHOTOSHOP_ANSWER_TIMEOUT_MS, &answer) !=
           0;
}

std::vector<TopLevelWindow> Win32WindowSystem::top_level_windows() const {
    std::vector<HWND> handles;
    EnumWindows(_collect_window, reinterpret_cast<LPARAM>(&handles));
    std::vector<TopLevelWindow> windows;
    windows.reserve(handles.size());
    // A window may close between enumeration and these queries; its entry then has an empty class
    // name and process id 0.
    for (const HWND handle : handles) {
        wchar_t class_name[64];
        const int length = GetClassNameW(handle, class_name, 64);
        DWORD process_id = 0;
        GetWindowThreadProcessId(handle, &process_id);
        windows.push_back(
            {reinterpret_cast<WindowHandle>(handle),
             length > 0 ? _utf8(std::wstring(class_name, static_cast<std::size_t>(length))) : std::string(),
             process_id});
    }
    return windows;
}

std::string Win32WindowSystem::process_exe(std::uint32_t process_id) const { return _process_exe(process_id); }

bool Win32WindowSystem::is_visible(WindowHandle window) const { return IsWindowVisible(_hwnd(window)) != FALSE; }

bool Win32WindowSystem::responds(WindowHandle window) const { return _window_responds(window); }

bool Win32WindowSystem::reveal(WindowHandle window, bool foreground) { return _reveal_window(window, foreground); }

bool ShellLauncher::shell_open(const std::string& exe, const std::string& working_dir) {
    const std::wstring file = _wide(exe), folder = _wide(working_dir);
    const HINSTANCE started = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr,
                                            folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    // ShellExecuteW returns a number dressed as a handle: above 32 is success, while 2, for
    // example, means the file was not found. Success does not mean the program is ready.
    return reinterpret_cast<INT_PTR>(started) > 32;
}

// ---- COM ---------------------------------------------------------------------

struct ComAutomation::Filter {
    SteadyClock clock;
    BusyRetryPolicy policy;
    // Holds references to clock and policy, so it must stay declared after them to be built last
    // and destroyed first.
    BusyMessageFilter filter{policy, clock};
    IMessageFilter* previous = nullptr;
    bool registered = false;
};

ComAutomation::ComAutomation() : filter_(std::make_unique<Filter>()) {}

ComAutomation::~ComAutomation() = default;

void ComAutomation::initialise() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (result == RPC_E_CHANGED_MODE) {
        // COM is already running on this thread in the other model; it
        // serves as it is and is not ours to close. A message filter works
        // only in a single-threaded apartment, so none is registered.
        must_uninitialise_ = false;
        return;
    }
    if (FAILED(result)) throw std::runtime_error(_hresult_text(result));
    // Also set when COM was already initialised here in the same model (S_FALSE), since that
    // success needs its own CoUninitialize too.
    must_uninitialise_ = true;
    // Without a filter a Photoshop that is still loading answers "call
    // rejected" at once; with it the call is retried until the deadline.
    filter_->previous = nullptr;
    filter_->registered = SUCCEEDED(CoRegisterMessageFilter(&filter_->filter, &filter_->previous));
}

void ComAutomation::uninitialise() {
    // The earlier filter goes back before COM is closed. Clearing both flags makes a second call
    // do nothing.
    if (filter_->registered) {
        IMessageFilter* ours = nullptr;
        CoRegisterMessageFilter(filter_->previous, &ours);
        if (ours) ours->Release();
        if (filter_->previous) filter_->previous->Release();
        filter_->previous = nullptr;
        filter_->registered = false;
    }
    if (must_uninitialise_) CoUninitialize();
    must_uninitialise_ = false;
}

// The filter checks the policy against SteadyClock times, so the deadline must be on that clock's
// scale.
void ComAutomation::retry_busy_calls_until(double deadline) { filter_->policy.retry_until(deadline); }

std::unique_ptr<PhotoshopApp> ComAutomation::attach(const std::string& progid) {
    CLSID class_id{};
    if (FAILED(CLSIDFromProgID(_wide(progid).c_str(), &class_id))) return nullptr;
    IUnknown* unknown = nullptr;
    // Finds only an instance already registered as running and never starts one. Null covers each
    // failure here: unknown ProgID, nothing running, or no IDispatch.
    if (FAILED(GetActiveObject(class_id, nullptr, &unknown)) || !unknown) return nullptr;
    IDispatch* dispatch = nullptr;
    const HRESULT result = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    unknown->Release();
    if (FAILED(result) || !dispatch) return nullptr;
    return std::make_unique<ComPhotoshopApp>(dispatch);
}

// ---- Window watch ------------------------------------------------------------

void ThreadWatchStarter::start(const std::string& exe, std::shared_ptr<StopFlag> stop) {
    // Detached: nothing waits for it, and it ends by itself at most one poll
    // interval after the flag is set.
    std::thread([exe, stop] {
        // The thread may outlive the caller, so it holds copies of exe and the shared flag and
        // makes its own window system. An exception leaving a thread would end the whole process,
        // so it is swallowed.
        try {
            Win32WindowSystem windows;
            _window_watch(windows, exe, *stop);
        } catch (...) {
        }
    }).detach();
}

}  // namespace bc
