#include "app/terms/terms.hpp"

namespace corvane::terms {

// The document the trader reads and accepts. Its SHA-256 goes into every acceptance line, so any
// change to the wording must come with a new kTermsVersion.
std::string_view terms_text() {
    static constexpr std::string_view kText = R"TERMS(# Orrelby Corvane Terms of Use and Risk Disclosure

Version 2026-11-11

Please read these terms before you use Orrelby Corvane ("the app"). They explain what the app does, what it does not do, and the risks you take when you trade with it. By choosing "I accept" you agree to them. If you do not agree, close the app and do not use it.

## 1. Who these terms are between

These terms are between you, the person using the app on this computer, and Orrelby, who makes the app. They apply to every version of the app that shows this text, and to every window, phone companion and chat alert the app provides.

## 2. What the app is

The app is a tool that runs on your own computer. It connects to your MetaTrader terminal through a small Expert Advisor that you install yourself. It can show your account, place and close orders you ask for, watch risk limits you set, keep a trading journal, write market briefs, and, if you turn it on, let an automated desk propose or place trades within the limits you choose.

## 3. No financial advice

Nothing the app shows is investment, financial, tax or legal advice. Briefs, proposals, signals, scores, track records, strategy tests and anything written by an AI model are information produced by software. They can be wrong, out of date or incomplete. You decide what to trade, and you should get advice from a qualified person if you need it.

## 4. Trading is risky

Trading foreign exchange, contracts for difference, metals, indices and other leveraged products carries a high level of risk. You can lose money quickly, and with leverage you can lose more than you expected on a single trade. Past results, including backtests, walk-forward tests and paper trading, do not tell you what will happen in the future. Only trade with money you can afford to lose.

## 5. Your responsibility

You are responsible for every order placed on your account, whether you placed it yourself, approved a proposal, or allowed auto mode to place it. You are responsible for checking that the account, symbols, lot sizes, stops and targets are what you intend, and for watching your account in MetaTrader and with your broker.

## 6. Your broker and MetaTrader

The app is not a broker and does not hold your money. Orders are carried out by your MetaTrader terminal and your broker under your agreement with them. Prices, spreads, swaps, slippage, margin calls and stop-outs are set by your broker. The app cannot undo an order once your terminal has sent it.

## 7. How auto mode works

Auto mode is off until you turn it on. When it is on, the desk may place trades without asking you each time, but only inside the gates you set in the desk settings: the confidence it needs, the most it may risk per trade, the spread, reward-to-risk and news-time checks, and the other limits on that screen. You can turn auto mode off at any time; trades already open stay open until they are closed.

## 8. How the risk limits work

The risk limits (such as the largest lot size, the most open positions, the daily and weekly loss limits and the maximum loss) are checked by the app before it sends an order, using the latest account figures your terminal reports. They reduce risk; they do not remove it. A gap in prices, a slow or disconnected terminal, a broker rejection or a fault in the software can mean a limit is not applied in time or a loss is larger than the limit.

## 9. Stops, halts and emergency close

When a limit is reached the app may pause new orders, and where you asked for it, try to close positions. Closing depends on your terminal being connected and your broker accepting the orders. Always keep a stop loss on your trades with your broker, and check that positions are really closed.

## 10. AI models and outside data

Some features send text to an AI model that you choose (a cloud service with your own key, or a program or server on your computer) and read market news, calendars and prices from outside services. Those services have their own terms and may be unavailable, slow or wrong. The app does not control what a model writes.

## 11. Your data stays on your computer

Your settings, journal, briefs, trade history and tests are kept in the app's data folder on this computer. The app does not send them to Orrelby. Secrets such as API keys and chat tokens are kept in your system keychain, not in the data folder. You are responsible for backing up your computer and keeping it secure.

## 12. Outside services you connect

If you connect a chat channel, a phone companion or another outside service, the app sends that service the alerts and data needed for the feature you turned on, such as trade alerts or account summaries. Turn a feature off to stop it. Anyone who can read that chat or phone may see what is sent there.

## 13. Software faults and availability

The app is provided as it is. It may contain faults, stop working, lose its connection to MetaTrader, or behave differently after an update. Test any new setting on a demo account first. Orrelby does not promise that the app will be free of errors or always available.

## 14. Limits of liability

To the extent the law allows, Orrelby is not liable for trading losses, lost profits, missed trades or other losses that come from using the app, from relying on what it shows, or from the app not working. Nothing in these terms limits rights you have under law that cannot be limited.

## 15. Updates and changes to these terms

These terms may change with a new version of the app. When they change, the app shows the new version when it starts, and trading and deployment stay paused until you accept it. The date in the version line tells you which text you accepted; each acceptance is recorded in a log file in your data folder.

## 16. Ending use

You may stop using the app at any time by closing it and removing it. Your data folder stays on your computer until you delete it. Open positions stay with your broker; close them in MetaTrader if you no longer want them.

## In plain words

The app helps you trade, but it does not tell you what to do and it cannot guarantee anything. Trading can lose money fast. You decide, you are responsible, and the limits you set lower the risk but do not remove it. Your data stays on your computer. Use a demo account to learn how it behaves before you trade real money.
)TERMS";
    return kText;
}

}  // namespace corvane::terms
