// The page side of the bridge (ui/bridge/bridge.js) in JavaScriptCore, the window's engine, with
// the host played by the test. The bindings on top of it are tested with Vitest (ui/tests/unit).
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "shell/embedded.hpp"

namespace brask::shell {
namespace {

// A script context with just enough of a page for the bridge; posted texts collect in `posted`
// once the transport is attached (at once unless asked otherwise).
struct Page {
  // One engine for every test, kept to the end: tearing the engine down runs library code that
  // the sanitizers mistake for ours.
  static JSCVirtualMachine* engine() {
    static JSCVirtualMachine* vm = jsc_virtual_machine_new();
    return vm;
  }

  explicit Page(bool attach = true) : context(jsc_context_new_with_virtual_machine(engine())) {
    run(R"(
      var window = globalThis;
      var posted = [];
      var document = { addEventListener() {} };
      var Element = class {};
    )");
    run(std::string(bridge_script()));
    run("var brask = window.__BRASK_INTERNALS__;");
    if (attach) run("brask.attachTransport((text) => posted.push(JSON.parse(text)));");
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

// What channels and subscriptions stand on: callbacks the host calls by number.
TEST(BridgeScript, CallbacksAreCalledByNumberUntilUnregistered) {
  Page page;
  page.run(R"(
    var got = [];
    var once = brask.transformCallback((p) => got.push(['once', p]), true);
    var kept = brask.transformCallback((p) => got.push(['kept', p]));
    const d = window.__BRASK_INTERNALS__.deliver;
    d({ callback: once, payload: 1 });
    d({ callback: once, payload: 2 });
    d({ callback: kept, payload: 3 });
    brask.unregisterCallback(kept);
    d({ callback: kept, payload: 4 });
    d({ callback: 99, payload: 5 });
  )");
  EXPECT_EQ(page.run("got"), R"([["once",1],["kept",3]])");
}

// Calls made before the host's carrier is there wait for it, in order.
TEST(BridgeScript, CallsWaitForTheTransport) {
  Page page(false);
  page.run("brask.invoke('plugin:a|one'); brask.invoke('plugin:a|two');");
  EXPECT_EQ(page.run("posted"), "[]");
  page.run("brask.attachTransport((text) => posted.push(JSON.parse(text)));");
  EXPECT_EQ(page.run("posted.map((c) => c.cmd)"), R"(["plugin:a|one","plugin:a|two"])");
}

TEST(BridgeScript, LocalFilesBecomeAssetUrls) {
  Page page;
  EXPECT_EQ(page.run("brask.convertFileSrc('/home/a b/bg.png')"),
            R"("asset://localhost/%2Fhome%2Fa%20b%2Fbg.png")");
}

}  // namespace
}  // namespace brask::shell
