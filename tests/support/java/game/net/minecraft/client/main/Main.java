package net.minecraft.client.main;

import java.io.File;
import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;

/**
 * Stands in for the game's client. Prints the start-up lines a launcher watches for, writes its
 * arguments and the properties it was started with to fake-game-run.json in its game folder, and
 * exits. System properties shape the run: fakegame.exit (exit code, 0 by default),
 * fakegame.linger (milliseconds to stay alive before exiting), fakegame.silent (no start-up
 * lines).
 */
public final class Main {
  private Main() {}

  public static void main(String[] args) throws Exception {
    String user = option(args, "--username", "Player");
    String gameDir = option(args, "--gameDir", ".");
    writeRun(new File(gameDir, "fake-game-run.json"), args);
    if (!Boolean.getBoolean("fakegame.silent")) {
      System.out.println("[12:00:00] [Render thread/INFO]: Setting user: " + user);
      System.out.println("[12:00:00] [Render thread/INFO]: Backend library: LWJGL version 3.3.1");
      System.out.println("[12:00:01] [Sound Library Loader/INFO]: OpenAL initialized on device Fake");
      System.out.println(
          "[12:00:01] [Render thread/INFO]: Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas");
      System.out.flush();
    }
    long linger = Long.getLong("fakegame.linger", 0L);
    if (linger > 0) Thread.sleep(linger);
    System.exit(Integer.getInteger("fakegame.exit", 0));
  }

  private static String option(String[] args, String name, String fallback) {
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals(name)) return args[i + 1];
    }
    return fallback;
  }

  private static void writeRun(File file, String[] args) throws Exception {
    StringBuilder json = new StringBuilder("{\n  \"args\": [");
    for (int i = 0; i < args.length; i++) {
      json.append(i == 0 ? "" : ", ").append(quote(args[i]));
    }
    json.append("],\n  \"properties\": {");
    String[] names = {"java.version", "java.home", "java.class.path", "java.library.path",
        "user.dir", "minecraft.launcher.brand"};
    for (int i = 0; i < names.length; i++) {
      String value = System.getProperty(names[i]);
      json.append(i == 0 ? "" : ",").append("\n    ").append(quote(names[i])).append(": ")
          .append(value == null ? "null" : quote(value));
    }
    json.append("\n  }\n}\n");
    file.getAbsoluteFile().getParentFile().mkdirs();
    try (Writer out = new OutputStreamWriter(new FileOutputStream(file), StandardCharsets.UTF_8)) {
      out.write(json.toString());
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
