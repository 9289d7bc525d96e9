{
  description = "web: the demo project's web server";

  outputs = { self }: {
    web = {
      services.static-site = {
        root = ./site;
        listen = [ 80 443 ];
      };
      jobs.queue = "jobs";
    };
  };
}
