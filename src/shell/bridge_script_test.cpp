// The page side of the bridge (ui/bridge/bridge.js and the bindings core ui/placeholder/api.js)
// run in JavaScriptCore, with the host played by the test.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <fstream>
#include <sstream>

#include "shell/embedded.hpp"

namespace brask::shell {
namespace {

std::string read_source(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A script context with just enough of a page for the two scripts; posted texts collect in
// `posted`.
struct Page {
  // One engine for every test, kept to the end: tearing the engine down runs library code that
  // the sanitizers mistake for ours.
  static JSCVirtualMachine* engine() {
    static JSCVirtualMachine* vm = jsc_virtual_machine_new();
    return vm;
  }

  Page() : context(jsc_context_new_with_virtual_machine(engine())) {
    run(R"(
      var window = globalThis;
      var posted = [];
      var document = { addEventListener() {} };
      var Element = class {};
    )");
    run(std::string(bridge_script()));
    run("window.__BRASK_INTERNALS__.attachTransport((text) => posted.push(JSON.parse(text)));");
    run(read_source(BRASK_UI_DIR "/placeholder/api.js"));
  }
  ~Page() { g_object_unref(context); }

  std::string run(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    if (JSCException* e = jsc_context_get_exception(context)) {
      ADD_FAILURE() << jsc_exception_report(e);
      jsc_context_clear_exception(context);
    }
    gchar* text = jsc_value_to_json(value, 0);
    std::string out = text ? text : "undefined";
    g_free(text);
    g_object_unref(value);
    return out;
  }

  JSCContext* context;
};

TEST(BridgeScript, CallsAreAnsweredById) {
  Page page;
  page.run(R"(
    var results = [];
    brask.invoke('plugin:a|one', { x: 1 }).then((v) => results.push(['ok', v]));
    brask.invoke('plugin:a|two').catch((e) => results.push(['error', e]));
  )");
  EXPECT_EQ(
      page.run("posted"),
      R"([{"id":1,"cmd":"plugin:a|one","args":{"x":1}},{"id":2,"cmd":"plugin:a|two","args":{}}])");
  page.run(R"(
    const d = window.__BRASK_INTERNALS__.deliver;
    d({ id: 2, ok: false, error: { kind: 'Io', message: 'denied' } });
    d('{"id":1,"ok":true,"value":[1,2]}');
    d({ id: 99, ok: true, value: 'nobody asked' });
  )");
  EXPECT_EQ(page.run("results"), R"([["error",{"kind":"Io","message":"denied"}],["ok",[1,2]]])");
}

TEST(BridgeScript, ChannelsHandMessagesOnInIndexOrderAndEndAfterTheLast) {
  Page page;
  page.run(R"(
    var got = [];
    var channel = new brask.Channel((m) => got.push(m));
    brask.invoke('plugin:a|spawn', { onProgress: channel });
    const d = window.__BRASK_INTERNALS__.deliver;
    d({ callback: channel.id, payload: { index: 2, message: 'c' } });
    d({ callback: channel.id, payload: { index: 0, message: 'a' } });
    d({ callback: channel.id, payload: { index: 3, end: true } });
  )");
  EXPECT_EQ(page.run("posted[0].args.onProgress"), R"("__CHANNEL__:1")");
  EXPECT_EQ(page.run("got"), R"(["a"])");
  page.run(
      "window.__BRASK_INTERNALS__.deliver({ callback: channel.id, payload: { index: 1, "
      "message: 'b' } })");
  EXPECT_EQ(page.run("got"), R"(["a","b","c"])");
  // Ended: the callback is gone, later messages go nowhere.
  page.run(
      "window.__BRASK_INTERNALS__.deliver({ callback: channel.id, payload: { index: 4, "
      "message: 'late' } })");
  EXPECT_EQ(page.run("got"), R"(["a","b","c"])");
}

TEST(BridgeScript, EventSubscriptionsListenAndUnlisten) {
  Page page;
  page.run(R"(
    var events = [];
    var stop = null;
    brask.listen('deep-link://new-url', (e) => events.push(e)).then((f) => { stop = f; });
  )");
  EXPECT_EQ(
      page.run("posted[0]"),
      R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"deep-link://new-url","target":{"kind":"Any"},"handler":1}})");
  page.run(R"(
    const d = window.__BRASK_INTERNALS__.deliver;
    d({ id: 1, ok: true, value: 7 });
  )");
  page.run(R"(
    window.__BRASK_INTERNALS__.deliver({ callback: 1, payload: { event: 'deep-link://new-url',
      id: 7, payload: ['brask-launcher://x'] } });
    stop();
  )");
  EXPECT_EQ(page.run("events"),
            R"([{"event":"deep-link://new-url","id":7,"payload":["brask-launcher://x"]}])");
  EXPECT_EQ(
      page.run("posted[1]"),
      R"({"id":2,"cmd":"plugin:event|unlisten","args":{"event":"deep-link://new-url","eventId":7}})");
  page.run("window.__BRASK_INTERNALS__.deliver({ callback: 1, payload: {} })");
  EXPECT_EQ(page.run("events.length"), "1");
}

TEST(BridgeScript, LocalFilesBecomeAssetUrls) {
  Page page;
  EXPECT_EQ(page.run("brask.convertFileSrc('/home/a b/bg.png')"),
            R"("asset://localhost/%2Fhome%2Fa%20b%2Fbg.png")");
}

}  // namespace
}  // namespace brask::shell
