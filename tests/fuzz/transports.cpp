// What comes over the wire from a key: CTAPHID reports, and a card's answers.
#include "fuzz.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "fido2/nfc/apdu_exchange.h"
#include "fido2/usb/ctaphid.h"

namespace {

void Reassemble(FuzzedDataProvider input) {
    using enum CtapHidReassembler::Step;
    CtapHidReassembler message(ChannelId{});
    for (auto step = partial;
         input.remaining_bytes() > 0 && (step == partial || step == processing || step == user_presence_needed);) {
        HidReport packet{};
        input.ConsumeData(packet.data(), input.ConsumeIntegralInRange<size_t>(1, packet.size()));
        step = message.Take(packet);
        Check(message.payload().size() <= kMaxCtapHidPayload);
    }
}

// When the input runs out, the card repeats its last answer for ever.
void Exchange(FuzzedDataProvider input) {
    const ApduCommand command{kNfcCtapMessage, Bytes(input.ConsumeIntegralInRange<size_t>(1, 600)),
                              input.ConsumeBool()};
    Bytes last;
    int transmissions = 0;
    const auto card = [&](ByteView /*frame*/, Bytes& answer) {
        if (input.remaining_bytes() > 0) {
            last = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 400));
        }
        answer = last;
        ++transmissions;
        return 0U;
    };
    ApduResponse response;
    ExchangeApdu(command, card, response);
    Check(response.data.size() <= kMaxApduAnswerSize && transmissions < 2 * kMaxGetResponseRounds);
}

}  // namespace

void Fuzz(ByteView input) {
    Reassemble({input.data(), input.size()});
    Exchange({input.data(), input.size()});
}
