#include "platform/machine/Wmi.h"
#include "platform/files/win32/WideText.h"

#include <string_view>

// windows.h first: the headers after it need its types.
#include <windows.h>

#include <wbemidl.h>

namespace tachyra {

namespace {

// COM for the calling thread in the multithreaded model, for as long as the
// object lives. A thread already in another model keeps it; COM still works.
class ComForThisThread {
public:
    ComForThisThread() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComForThisThread()
    {
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

// A COM interface pointer released with its owner.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    T** receive()
    {
        reset();
        return &pointer_;
    }
    void reset()
    {
        if (pointer_)
            pointer_->Release();
        pointer_ = nullptr;
    }

private:
    T* pointer_ = nullptr;
};

class Bstr {
public:
    explicit Bstr(const std::wstring& text) : text_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { ::SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }

private:
    BSTR text_;
};

class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }

private:
    VARIANT value_;
};

std::string Narrow(const wchar_t* text, UINT length)
{
    if (!text || length == 0)
        return {};
    int size = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// Class and property names are plain identifiers; anything else would change
// the query itself, so it is answered like a class that does not exist.
bool IsIdentifier(std::string_view name)
{
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The text form of a value; false when it has none.
bool ValueText(const VARIANT& value, CIMTYPE type, std::string& text)
{
    switch (value.vt) {
    case VT_BSTR:
        text = Narrow(value.bstrVal, ::SysStringLen(value.bstrVal));
        return true;
    case VT_BOOL:
        text = value.boolVal ? "True" : "False";
        return true;
    case VT_I1:
        text = std::to_string(value.cVal);
        return true;
    case VT_UI1:
        text = std::to_string(value.bVal);
        return true;
    case VT_I2:
        text = std::to_string(value.iVal);
        return true;
    case VT_UI2:
        text = std::to_string(value.uiVal);
        return true;
    case VT_I4:
    case VT_INT:
        // The service hands unsigned 32-bit values over in a signed variant.
        if (type == CIM_UINT32)
            text = std::to_string(static_cast<unsigned long>(static_cast<ULONG>(value.lVal)));
        else
            text = std::to_string(value.lVal);
        return true;
    case VT_UI4:
    case VT_UINT:
        text = std::to_string(value.ulVal);
        return true;
    case VT_I8:
        text = std::to_string(value.llVal);
        return true;
    case VT_UI8:
        text = std::to_string(value.ullVal);
        return true;
    default:
        break;
    }
    Variant converted;
    if (FAILED(::VariantChangeTypeEx(converted.get(), const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0, VT_BSTR)))
        return false;
    text = Narrow((*converted).bstrVal, ::SysStringLen((*converted).bstrVal));
    return true;
}

std::string ReadProperty(const std::string& server, const std::string& className, const std::string& propertyName)
{
    ComPtr<IWbemLocator> locator;
    if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<void**>(locator.receive()))))
        return {};
    Bstr path(server.empty() ? std::wstring(L"root\\cimv2") : L"\\\\" + Wide(server) + L"\\root\\cimv2");
    ComPtr<IWbemServices> services;
    if (!path ||
        FAILED(locator->ConnectServer(path.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.receive())))
        return {};
    // Calls on the service's proxy go out with the caller's identity.
    ::CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

    Bstr language(L"WQL");
    Bstr query(L"SELECT * FROM " + Wide(className));
    ComPtr<IEnumWbemClassObject> objects;
    if (!language || !query || FAILED(services->ExecQuery(language.get(), query.get(), 0, nullptr, objects.receive())))
        return {};

    const std::wstring property = Wide(propertyName);
    for (;;) {
        ComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        // The whole result set is ready after ExecQuery; the limit only keeps
        // a service that stops answering from holding the caller.
        HRESULT next = objects->Next(30000, 1, object.receive(), &returned);
        if (next != WBEM_S_NO_ERROR || returned == 0)
            return {};
        Variant value;
        CIMTYPE type = 0;
        if (FAILED(object->Get(property.c_str(), 0, value.get(), &type, nullptr)))
            return {};
        if ((*value).vt == VT_NULL || (*value).vt == VT_EMPTY)
            continue;
        std::string text;
        if (!ValueText(*value, type, text))
            return {};
        return text;
    }
}

} // namespace

std::string GetWmiProperty(const std::string& server, const std::string& className, const std::string& propertyName)
{
    try {
        if (!IsIdentifier(className) || !IsIdentifier(propertyName))
            return {};
        ComForThisThread com;
        if (!com.usable())
            return {};
        return ReadProperty(server, className, propertyName);
    } catch (...) {
        return {};
    }
}

} // namespace tachyra
