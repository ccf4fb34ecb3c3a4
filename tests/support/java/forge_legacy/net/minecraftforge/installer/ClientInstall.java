package net.minecraftforge.installer;

import com.google.common.base.Predicate;
import fake.installer.Support;
import java.io.File;
import java.io.InputStream;
import java.util.Properties;

/**
 * Installs the profile's versionInfo as a version named by its id, and the universal jar the
 * profile's install section names.
 */
public class ClientInstall {
  public ClientInstall() {}

  public boolean run(File target, Predicate<String> optionals) throws Exception {
    Properties behaviour = Support.behaviour();
    if (!ServerInstall.headless) {
      System.out.println("The installer would open a window: headless mode is off");
      return false;
    }
    if (!Support.hasLauncherProfile(target)) {
      System.out.println("There is no minecraft launcher profile in \"" + target + "\"");
      return false;
    }
    Support.misbehaveIfAsked(behaviour);
    String profile = VersionInfo.profile();
    String versionInfo = Support.objectText(profile, "versionInfo");
    String id = Support.stringField(versionInfo, "id");
    Support.writeText(new File(target, "versions/" + id + "/" + id + ".json"), versionInfo);
    String install = Support.objectText(profile, "install");
    String[] coordinates = Support.stringField(install, "path").split(":");
    String file = Support.stringField(install, "filePath");
    File library = new File(target, "libraries/" + coordinates[0].replace('.', '/') + "/"
        + coordinates[1] + "/" + coordinates[2] + "/" + coordinates[1] + "-" + coordinates[2]
        + ".jar");
    try (InputStream in = ClientInstall.class.getResourceAsStream("/" + file)) {
      if (in == null) throw new IllegalStateException(file + " is not in the installer");
      Support.write(library, Support.readAll(in));
    }
    System.out.println("Installed " + id);
    return Support.flag(behaviour, "result", true);
  }
}
