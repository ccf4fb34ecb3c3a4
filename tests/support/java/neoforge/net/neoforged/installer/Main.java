package net.neoforged.installer;

import fake.installer.Support;
import java.io.File;
import java.util.Properties;

/** Run as: java -jar installer.jar --installClient [folder]. */
public final class Main {
  private Main() {}

  public static void main(String[] args) throws Exception {
    int at = java.util.Arrays.asList(args).indexOf("--installClient");
    if (at < 0) {
      System.err.println("usage: --installClient [folder]");
      System.exit(2);
    }
    File target = new File(at + 1 < args.length ? args[at + 1] : ".");
    Properties behaviour = Support.behaviour();
    if (!Support.hasLauncherProfile(target)) {
      System.out.println("There is no minecraft launcher profile in \"" + target + "\"");
      System.exit(1);
    }
    String profile = Support.resource("/install_profile.json");
    String id = Support.stringField(profile, "version");
    System.out.println("Extracting json");
    Support.misbehaveIfAsked(behaviour);
    Support.writeText(new File(target, "versions/" + id + "/" + id + ".json"),
        Support.resource(Support.stringField(profile, "json")));
    System.out.println("Considering minecraft client jar");
    int libraries = Support.extractMaven(new File(target, "libraries"));
    System.out.println("Extracted " + libraries + " libraries");
    if (Support.flag(behaviour, "success_line", true)) {
      System.out.println("Successfully installed client into launcher.");
    }
    System.out.flush();
    System.exit(Integer.parseInt(behaviour.getProperty("exit_code", "0")));
  }
}
