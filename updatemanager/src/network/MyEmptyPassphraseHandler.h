#pragma once

#include <Poco/Net/PrivateKeyPassphraseHandler.h>

namespace Poco::Korvane {

// Answers every private-key passphrase request with an empty passphrase; never prompts.
class MyEmptyPassphraseHandler : public Poco::Net::PrivateKeyPassphraseHandler {
public:
    explicit MyEmptyPassphraseHandler(bool onServerSide = false);
    ~MyEmptyPassphraseHandler() override;

    void onPrivateKeyRequested(const void* sender, std::string& passphrase) override;
};

}  // namespace Poco::Korvane
