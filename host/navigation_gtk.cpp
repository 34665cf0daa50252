/*
 * Answers two kinds of WebKit signal. For the view, decide_policy settles each navigation by
 * comparing its address with page_origin and refuses new windows. For the context,
 * automation_started describes the application to a new session, then connects a handler that
 * gives the session the existing view. The caller's view pointer travels as signal data and is
 * read only when a session asks for its view.
 */
#include "host/navigation_gtk.hpp"

#include <string>
#include <string_view>

#include "host/app_config.hpp"

namespace quorivane {
namespace {

// The window never leaves its page and opens no other window.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string_view uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri.starts_with(std::string(page_origin) + "/"))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        // FALSE leaves the remaining kinds, such as response decisions, to WebKit's default
        // handling; TRUE above means the decision has been made here.
        default:
            return FALSE;
    }
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app_config.product_name).c_str());
    webkit_application_info_set_version(info, app_config.version.major, app_config.version.minor,
                                        app_config.version.patch);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) {
                         // The data is the address of the caller's pointer, not the view itself,
                         // so the pointer must stay in place while sessions can start and be set
                         // before one asks.
                         return *static_cast<WebKitWebView**>(view);
                     }),
                     data);
}

}  // namespace

void keep_to_page(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

void allow_automation(WebKitWebContext* context, WebKitWebView** view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
}

}  // namespace quorivane
