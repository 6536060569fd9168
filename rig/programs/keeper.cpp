// Prepares a new Wine prefix for the rig, and keeps its desktop alive until the prefix is shut down.
// usage: keeper FOLDER    (reads FOLDER/ca.der, then creates FOLDER/ready)
#include <windows.h>

#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool Trust(const std::filesystem::path& certificate) {
    std::ifstream file(certificate, std::ios::binary);
    const std::string der(std::istreambuf_iterator<char>(file), {});
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    return store != nullptr &&
           CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) &&
           CertCloseStore(store, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "";
    if (!Trust(folder / "ca.der")) {
        std::cerr << "keeper: the test CA cannot be trusted: error " << GetLastError() << '\n';
        return 1;
    }
    // Wine starts its desktop with the first window and ends it with the last, which programs side by side would race.
    if (CreateWindowW(L"Static", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr) == nullptr) {
        std::cerr << "keeper: there is no display\n";
        return 1;
    }
    std::ofstream(folder / "ready") << "ready\n";

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}
