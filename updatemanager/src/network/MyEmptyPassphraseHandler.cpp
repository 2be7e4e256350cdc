/*
 * Answers each private-key passphrase request with an empty string, so loading a key never waits
 * for input.
 */
#include "updatemanager/src/network/MyEmptyPassphraseHandler.h"

namespace Poco::Korvane {

MyEmptyPassphraseHandler::MyEmptyPassphraseHandler(bool onServerSide)
    : Poco::Net::PrivateKeyPassphraseHandler(onServerSide) {}

MyEmptyPassphraseHandler::~MyEmptyPassphraseHandler() = default;

void MyEmptyPassphraseHandler::onPrivateKeyRequested(const void*, std::string& passphrase) {
    passphrase.clear();
}

}  // namespace Poco::Korvane
