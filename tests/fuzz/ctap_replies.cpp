// A key's replies: GetInfo, GetAssertion and U2F, up to the JSON that the server would get.
#include "fuzz.h"

#include "fido2/ctap/get_info_response.h"
#include "fido2/webauthn/credential.h"

void Fuzz(ByteView input) {
    CtapAuthenticatorGetInfoResponse().decode(ToBytes(input));

    const ServerPublicKeyCredentialDescriptor listed;
    const ApduCommand command{kU2fAuthenticate, Bytes(65), true, &listed};
    ServerPublicKeyCredential credential;
    for (const CtapAuthenticatorGetAssertionResponse& reply :
         {CtapAuthenticatorGetAssertionResponse(ToBytes(input), &listed),
          CtapAuthenticatorGetAssertionResponse(command, input)}) {
        credential.SetAssertion(reply, {});
        credential.ToJsonString(-1);
    }
}
