package net.minecraft.client.main;

import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;

/**
 * Stands in for the game's client. Writes its arguments, its JVM's arguments and the properties
 * it was started with to fake-game-run.json in its game folder, prints the start-up lines a
 * launcher watches for (with the session line that names the access token), and exits. System
 * properties shape the run: fakegame.exit (exit code, 0 by default), fakegame.delay
 * (milliseconds before the start-up lines), fakegame.silent (no start-up lines),
 * fakegame.invalidUtf8 (a line that is not UTF-8 after them), fakegame.noise (about this many
 * bytes of further output), fakegame.linger (milliseconds to stay alive before exiting, printing
 * a line every 50 ms), fakegame.alive (a file written once the lingering is over, so a test sees
 * that the game outlived whoever read its output).
 */
public final class Main {
  private Main() {}

  public static void main(String[] args) throws Exception {
    String user = option(args, "--username", "Player");
    String gameDir = option(args, "--gameDir", ".");
    writeRun(new File(gameDir, "fake-game-run.json"), args);
    long delay = Long.getLong("fakegame.delay", 0L);
    if (delay > 0) Thread.sleep(delay);
    if (!Boolean.getBoolean("fakegame.silent")) {
      System.out.println("[12:00:00] [Render thread/INFO]: Setting user: " + user);
      System.out.println("[12:00:00] [Render thread/INFO]: (Session ID is token:"
          + option(args, "--accessToken", "") + ")");
      System.out.println("[12:00:00] [Render thread/INFO]: Backend library: LWJGL version 3.3.1");
      System.out.println("[12:00:01] [Sound Library Loader/INFO]: OpenAL initialized on device Fake");
      System.out.println(
          "[12:00:01] [Render thread/INFO]: Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas");
    }
    if (Boolean.getBoolean("fakegame.invalidUtf8")) {
      System.out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xfe, ' ', 'o', 'k', '\n'});
    }
    long noise = Long.getLong("fakegame.noise", 0L);
    String line = "noise noise noise noise noise noise noise noise noise noise noise noise";
    for (long written = 0; written < noise; written += line.length() + 1) System.out.println(line);
    System.out.flush();
    long linger = Long.getLong("fakegame.linger", 0L);
    for (long end = System.currentTimeMillis() + linger; System.currentTimeMillis() < end; ) {
      // Nobody may be reading any more: the game must not be ended by that.
      System.out.println("still running");
      Thread.sleep(50);
    }
    String alive = System.getProperty("fakegame.alive");
    if (alive != null) write(new File(alive), "alive\n");
    System.exit(Integer.getInteger("fakegame.exit", 0));
  }

  private static String option(String[] args, String name, String fallback) {
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals(name)) return args[i + 1];
    }
    return fallback;
  }

  private static void writeRun(File file, String[] args) throws Exception {
    StringBuilder json = new StringBuilder("{\n  \"args\": ");
    list(json, Arrays.asList(args));
    json.append(",\n  \"jvm\": ");
    list(json, ManagementFactory.getRuntimeMXBean().getInputArguments());
    json.append(",\n  \"properties\": {");
    String[] names = {"java.version", "java.home", "java.class.path", "java.library.path",
        "user.dir", "minecraft.launcher.brand"};
    for (int i = 0; i < names.length; i++) {
      String value = System.getProperty(names[i]);
      json.append(i == 0 ? "" : ",").append("\n    ").append(quote(names[i])).append(": ")
          .append(value == null ? "null" : quote(value));
    }
    json.append("\n  }\n}\n");
    file.getAbsoluteFile().getParentFile().mkdirs();
    write(file, json.toString());
  }

  private static void list(StringBuilder json, List<String> items) {
    json.append('[');
    for (int i = 0; i < items.size(); i++) {
      json.append(i == 0 ? "" : ", ").append(quote(items.get(i)));
    }
    json.append(']');
  }

  private static void write(File file, String text) throws Exception {
    try (Writer out = new OutputStreamWriter(new FileOutputStream(file), StandardCharsets.UTF_8)) {
      out.write(text);
    }
  }

  private static String quote(String text) {
    StringBuilder out = new StringBuilder("\"");
    for (char c : text.toCharArray()) {
      if (c == '"' || c == '\\') {
        out.append('\\').append(c);
      } else if (c < 0x20) {
        out.append(String.format("\\u%04x", (int) c));
      } else {
        out.append(c);
      }
    }
    return out.append('"').toString();
  }
}
