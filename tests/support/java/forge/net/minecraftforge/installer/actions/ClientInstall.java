package net.minecraftforge.installer.actions;

import fake.installer.Support;
import java.io.File;
import java.util.Properties;
import java.util.function.Predicate;
import net.minecraftforge.installer.SimpleInstaller;
import net.minecraftforge.installer.json.InstallV1;

/** Installs the profile's version into a game folder that holds a launcher profile. */
public class ClientInstall {
  private final InstallV1 profile;
  private final ProgressCallback monitor;

  public ClientInstall(InstallV1 profile, ProgressCallback monitor) {
    this.profile = profile;
    this.monitor = monitor;
  }

  public boolean run(File target, Predicate<String> optionals, File installer) throws Exception {
    Properties behaviour = Support.behaviour();
    Support.exitWithCodeAtEndIfAsked(behaviour);
    if (!SimpleInstaller.headless) {
      monitor.message("The installer would open a window: headless mode is off");
      return false;
    }
    if (!Support.hasLauncherProfile(target)) {
      monitor.message("There is no minecraft launcher profile in \"" + target
          + "\", you need to run the launcher first!");
      return false;
    }
    monitor.message("Extracting json");
    Support.misbehaveIfAsked(behaviour);
    String id = profile.getVersion();
    Support.writeText(new File(target, "versions/" + id + "/" + id + ".json"),
        Support.resource(profile.getJson()));
    monitor.message("Considering minecraft client jar");
    int libraries = Support.extractMaven(new File(target, "libraries"));
    monitor.message("Extracted " + libraries + " libraries");
    return Support.flag(behaviour, "result", true);
  }
}
